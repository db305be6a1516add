"""The agent's page as its user sees it: the drawing read back as digits,
what lies in the first screen, the two screens it is tried on, and the
screenshots kept from them."""
import os
import re
import tempfile

from selenium.webdriver.common.keys import Keys

# name, width, height, phone: a phone held upright, and a desk's screen.
SIZES = [("telephone", 390, 844, True), ("ecran", 1280, 800, False)]

# Lit segments of a seven-segment digit -> the digit ("g" alone is a dash).
DIGITS = {
    "abcdef": "0", "bc": "1", "abdeg": "2", "abcdg": "3", "bcfg": "4",
    "acdfg": "5", "acdefg": "6", "abc": "7", "abcdefg": "8", "abcdfg": "9",
    "g": "-", "": "",
}

READ_SIGN = """
const card = document.querySelector(`[data-afficheur="${arguments[0]}"]`);
const svg = card && card.querySelector('svg.panneau');
if (!svg) return null;
const rows = {};
for (const row of svg.querySelectorAll('.ligne')) {
  rows[row.dataset.produit] = [...row.querySelectorAll('.chiffre')].map((d) => ({
    lit: [...d.querySelectorAll('.segment.allume')].map((s) => s.dataset.segment).sort().join(''),
    point: d.querySelector('.point.allume') !== null,
  }));
}
return { rows, preview: svg.classList.contains('apercu') };
"""

# What sticks out sideways: the page itself, a box that scrolls sideways, or
# an element whose right edge is past the screen's.
SIDEWAYS = """
const out = [];
const width = window.innerWidth;
if (document.documentElement.scrollWidth > width) {
  out.push(`page: ${document.documentElement.scrollWidth} > ${width}`);
}
for (const el of document.body.querySelectorAll('*')) {
  const r = el.getBoundingClientRect();
  if (r.width === 0 || r.height === 0) continue;
  const name = el.tagName.toLowerCase() + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().replace(/ +/g, '.') : '');
  const overflow = getComputedStyle(el).overflowX;
  if ((overflow === 'auto' || overflow === 'scroll') && el.scrollWidth > el.clientWidth + 1) {
    out.push(`${name} scrolls: ${el.scrollWidth} > ${el.clientWidth}`);
  }
  if (r.right > width + 0.5) out.push(`${name} ends at ${Math.round(r.right)}`);
}
return out;
"""

# What sticks out of the box it is drawn in (a table wider than its card):
# the page may fit the screen and the card still not hold its content.
OUT_OF_ITS_BOX = """
const out = [];
const name = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '')
  + (typeof el.className === 'string' && el.className.trim() ? '.' + el.className.trim().replace(/ +/g, '.') : '');
for (const el of document.body.querySelectorAll('*')) {
  const box = el.parentElement;
  const r = el.getBoundingClientRect();
  if (!box || r.width === 0 || r.height === 0) continue;
  if (['absolute', 'fixed'].includes(getComputedStyle(el).position)) continue;
  const b = box.getBoundingClientRect();
  if (b.width === 0 || getComputedStyle(box).display === 'contents') continue;
  if (r.right > b.right + 1 || r.left < b.left - 1) {
    out.push(`${name(el)} (${Math.round(r.left)}-${Math.round(r.right)}) sticks out of `
      + `${name(box)} (${Math.round(b.left)}-${Math.round(b.right)})`);
  }
}
return out;
"""

# What is drawn that should not be: an element marked hidden that a style
# shows all the same, or one of `arguments[0]` (panels, banners) drawn around
# nothing.
DRAWN_BUT_HIDDEN = """
const out = [];
const drawn = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
const name = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '')
  + (typeof el.className === 'string' && el.className.trim() ? '.' + el.className.trim().replace(/ +/g, '.') : '');
for (const el of document.querySelectorAll('[hidden]')) {
  if (drawn(el)) out.push(`${name(el)} is hidden yet drawn`);
}
for (const el of document.querySelectorAll(arguments[0])) {
  if (drawn(el) && !el.textContent.trim()) out.push(`${name(el)} is drawn empty`);
}
return out;
"""


def wire_codes(driver, codes):
    """The words of `codes` (the API's codes, in English) that the page shows
    as text, each with the line it stands in."""
    text = driver.execute_script("return document.body.innerText")
    found = re.compile(r"(?<![\w-])(" + "|".join(map(re.escape, codes)) + r")(?![\w-])")
    return [f"{m.group(1)!r} in {line.strip()!r}" for line in text.splitlines()
            for m in found.finditer(line)]


def replace_text(box, text):
    """Types `text` over what `box` holds, as a user does (select all, type).
    Selenium's clear() fires no input event: the page would take the box as
    untouched and put the sign's price back before the typing."""
    box.send_keys(Keys.CONTROL, "a")
    box.send_keys(text if text else Keys.DELETE)


def sign_text(cells):
    """What a row of the drawing reads: digits, with "," for a lit point."""
    out = ""
    for cell in cells:
        out += DIGITS.get(cell["lit"], "?")
        if cell["point"]:
            out += ","
    return out


def read_drawing(driver, display):
    """(the drawing's rows as texts, whether it is a preview), or None."""
    found = driver.execute_script(READ_SIGN, display)
    if not found:
        return None
    return {k: sign_text(v) for k, v in found["rows"].items()}, found["preview"]


def set_size(driver, size):
    """Makes the page's viewport `size`, a phone's with touch or a screen's."""
    _, width, height, phone = size
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": phone})
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": phone, "maxTouchPoints": 5})


def tap(driver, selector):
    """A finger on the element `selector` finds: touch events, no mouse
    hovering first."""
    box = driver.execute_script("""
        const el = document.querySelector(arguments[0]);
        el.scrollIntoView({block: 'center'});
        const r = el.getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];""", selector)
    point = {"x": box[0], "y": box[1]}
    driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [point]})
    driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})


def outside_first_screen(driver, selectors):
    """Of `selectors` ({name: CSS selector}), those whose elements are not
    all wholly in the viewport as it is now scrolled, with their box; read
    in one go, as the page stands between two of its redraws. Scrolling is
    by whole pixels: a box may be off by less than one."""
    return driver.execute_script("""
        const out = [];
        for (const [name, selector] of Object.entries(arguments[0])) {
          const found = [...document.querySelectorAll(selector)];
          if (found.length === 0) out.push(`${name}: none`);
          for (const el of found) {
            const r = el.getBoundingClientRect();
            if (r.width <= 0 || r.height <= 0 || r.left < -1 || r.top < -1
                || r.right > innerWidth + 1 || r.bottom > innerHeight + 1) {
              out.push(`${name} at (${Math.round(r.left)},${Math.round(r.top)})-`
                + `(${Math.round(r.right)},${Math.round(r.bottom)}) in ${innerWidth}x${innerHeight}`);
            }
          }
        }
        return out;""", selectors)


def keep_screenshot(driver, name):
    """Saves what the viewport shows under the build's test artefacts (set
    by CMake), or the temporary folder's when run by hand."""
    folder = (os.environ.get("TOTEM_TEST_ARTEFACTS")
              or os.path.join(tempfile.gettempdir(), "totem-test-artefacts"))
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, re.sub(r"[^A-Za-z0-9_.-]+", "-", name) + ".png")
    driver.save_screenshot(path)
    return path
