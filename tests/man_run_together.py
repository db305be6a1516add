"""Finds words a manual page runs together: in .BR, .IR and their kin, the
arguments are joined with no space, so ".IR file ) : mot mot" shows as
"file):motmot". Two arguments that meet letter to letter are flagged; a
placeholder in capitals (".BI com N") is meant to be joined.

    python3 man_run_together.py PAGE...   (exit 1 and one line each when found)
"""
import re
import shlex
import sys

found = False
for path in sys.argv[1:]:
    with open(path, encoding="utf-8") as page:
        for number, line in enumerate(page, 1):
            macro = re.match(r"\.(BR|RB|IR|RI|BI|IB)\s+(.*)", line.rstrip("\n"))
            if not macro:
                continue
            # Backslashes are roff's, not the shell's.
            args = shlex.split(macro.group(2).replace("\\", "\\\\"))
            for a, b in zip(args, args[1:]):
                if re.search(r"[a-zà-ÿ]$", a) and re.match(r"[a-zà-ÿ]", b):
                    print(f"{path}:{number}: « {a} » and « {b} » run together")
                    found = True
sys.exit(1 if found else 0)
