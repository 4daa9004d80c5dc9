#!/usr/bin/env python3
"""Runs the command-line example block of README.md as written and checks
that every line it promises (a comment line "# ...") is printed.

Usage: readme_examples.py README.md path/to/varnel-cli
The block calls build/cli/varnel-cli; it runs in a scratch folder where that
name leads to the program under test."""
import os
import subprocess
import sys
import tempfile

START = "<!-- 命令行示例 开始 -->"
END = "<!-- 命令行示例 结束 -->"


def block_of(readme):
    text = open(readme, encoding="utf-8").read()
    if START not in text or END not in text:
        sys.exit("README.md has no command-line example block")
    inner = text.split(START, 1)[1].split(END, 1)[0].strip()
    if not inner.startswith("```sh\n") or not inner.endswith("```"):
        sys.exit("the command-line example block is not one ```sh block")
    return inner[len("```sh\n"):-3]


def main():
    readme, cli = sys.argv[1], os.path.abspath(sys.argv[2])
    script = block_of(readme)
    promised = [l[1:].strip() for l in script.splitlines() if l.startswith("#")]
    if not promised:
        sys.exit("the block promises no output lines")
    with tempfile.TemporaryDirectory() as folder:
        os.makedirs(os.path.join(folder, "build", "cli"))
        os.symlink(cli, os.path.join(folder, "build", "cli", "varnel-cli"))
        done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", script], cwd=folder,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    printed = [l.rstrip("\r").strip() for l in done.stdout.decode("utf-8").splitlines()]
    missing = [l for l in promised if l not in printed]
    if done.returncode != 0 or missing:
        print(done.stdout.decode("utf-8"))
        print("exit code:", done.returncode)
        for l in missing:
            print("not printed:", l)
        sys.exit(1)
    print("%d promised lines printed" % len(promised))


if __name__ == "__main__":
    main()
