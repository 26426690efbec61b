#!/usr/bin/env python3
"""Runs one conformance script through sq and compares its output byte for byte.

Usage: run_conformance.py SQ FOLDER NAME KNOWN_FAILURES
CONFORMANCE_TIMEOUT (seconds, default 60) bounds one script's run.
Exit codes: 0 pass, 1 fail, 77 a known failure (listed with its reason) that still fails.
"""
import os
import subprocess
import sys


def known_failures(path):
    reasons = {}
    with open(path, encoding="utf-8") as listing:
        for line in listing:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, _, reason = line.partition(" ")
            reasons[name] = reason.strip()
    return reasons


def main():
    sq, folder, name, listing = sys.argv[1:5]
    with open(f"{folder}/{name}.expected", "rb") as expected_file:
        expected = expected_file.read()
    limit = float(os.environ.get("CONFORMANCE_TIMEOUT", "60"))
    try:
        run = subprocess.run([sq, f"{name}.nut"], cwd=folder, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=limit)
        errors = run.stderr.decode(errors="replace")
        # A sanitizer report (memory error or leak) fails the script whatever it printed.
        crashed = run.returncode < 0 or "Sanitizer" in errors
        output = run.stdout
    except subprocess.TimeoutExpired as timeout:
        stderr = timeout.stderr or b""
        output, crashed = timeout.stdout or b"", True
        errors = stderr.decode(errors="replace") + f"\n{name}: no answer within {limit:g} seconds\n"
    passed = output == expected and not crashed
    reason = known_failures(listing).get(name)
    if passed:
        if reason is not None:
            print(f"{name}: passes now; remove it from the known failures")
            return 1
        return 0
    if reason is not None and not crashed:
        print(f"{name}: known failure: {reason}")
        return 77
    print(f"{name}: output differs" + (" (crashed or hung)" if crashed else ""))
    print("--- expected\n" + expected.decode(errors="replace"))
    print("--- got\n" + output.decode(errors="replace"))
    sys.stderr.write(errors)
    return 1


if __name__ == "__main__":
    sys.exit(main())
