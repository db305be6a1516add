"""axe-core, the accessibility checker, run inside the page under test: one
pinned release, fetched once with npm into the user's cache (outside the
tree), then loaded into the page by the test.

    python3 tests/web/axe.py install     fetches it (scripts/setup.sh test)
"""
import os
import subprocess
import sys

VERSION = "4.14.1"
FOLDER = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
                      "totem", "npm", f"axe-core-{VERSION}")
SCRIPT = os.path.join(FOLDER, "node_modules", "axe-core", "axe.min.js")


def install():
    """The pinned release in the cache; npm only when it is not there yet."""
    if not os.path.isfile(SCRIPT):
        os.makedirs(FOLDER, exist_ok=True)
        subprocess.run(["npm", "install", "--prefix", FOLDER, "--no-audit", "--no-fund",
                        "--no-save", "--ignore-scripts", f"axe-core@{VERSION}"],
                       check=True, stdout=subprocess.DEVNULL)
    return SCRIPT


_source = None


def violations(driver):
    """axe's violations on the page as it stands, one line each: the rule,
    its help and the elements that break it; [] when there are none."""
    global _source
    if _source is None:
        with open(install(), encoding="utf-8") as f:
            _source = f.read()
    # Through the driver, as the test's own script: the page's
    # Content-Security-Policy does not apply to it.
    if not driver.execute_script("return typeof window.axe === 'object'"):
        driver.execute_script(_source)
    found = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        axe.run(document, { resultTypes: ['violations'] })
          .then((r) => done(r.violations.map((v) =>
            `${v.id}: ${v.help}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`)))
          .catch((e) => done([`axe: ${e}`]));""")
    return found


if __name__ == "__main__":
    if sys.argv[1:] != ["install"]:
        sys.exit(__doc__)
    print(install())
