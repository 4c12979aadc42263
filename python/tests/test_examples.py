"""The examples of examples/python, run as a user runs them."""

import pathlib
import subprocess
import sys

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python"


def run(*argv):
    return subprocess.run([sys.executable, *map(str, argv)], capture_output=True, text=True, timeout=120)


def test_drive_to_position():
    result = run(EXAMPLES / "drive_to_position.py", "--simulate", "--target", "25000")
    assert result.returncode == 0, result.stderr
    assert "position 25000," in result.stdout


def test_end_of_line_passes_and_fails():
    good = run(EXAMPLES / "end_of_line.py", "--simulate", "--slave", "2", "--vendor", "0x78557",
               "--product", "0x22020", "--firmware", "1.1")
    assert good.returncode == 0, good.stdout + good.stderr
    assert "PASS  outputs 0xAA read back" in good.stdout
    bad = run(EXAMPLES / "end_of_line.py", "--simulate", "--slave", "0", "--vendor", "0x78557",
              "--product", "0x15370", "--firmware", "9.9")
    assert bad.returncode == 1 and "FAIL  firmware version: 1.4" in bad.stdout
