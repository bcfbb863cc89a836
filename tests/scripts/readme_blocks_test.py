#!/usr/bin/env python3
"""The README runner on small READMEs: blocks run in order in the tree, each
marker does what its description says, and every fault is caught.

    readme_blocks_test.py SOURCE_DIR

Exit 0 when every case holds, 1 otherwise.
"""
import os
import subprocess
import sys
import tempfile

RUNNER = os.path.join(sys.argv[1], "scripts", "readme_blocks.py")
failures = []

# (case, README text, status, lines the runner's output must hold)
CASES = [
    ("fenced and indented blocks run in order, the second sees the first's file",
     "Intro.\n\n    echo 41 > n.txt\n\n```\necho \"count $(( $(cat n.txt) + 1 ))\"\n```\n"
     '<!-- readme-test: expect "count" = 42 -->\n',
     0, ["README.md:3 ", "README.md:5 ", "(1 figures)", "2 blocks run, 0 skipped, 0 pictures, 0 failures"]),
    ("a figure within half a unit of its last digit passes; one beyond fails with both",
     "    echo 'height 93.6 mV'; echo 'width 3.71e-06 UI'\n\n"
     '<!-- readme-test: expect "height" = 94 -->\n<!-- readme-test: expect "width" = 3.7e-6 -->\n'
     '<!-- readme-test: expect "height" = 93 -->\n',
     1, ['"height" is 93.6, the README says 93 (+-0.5)', "1 failures"]),
    ("after MARK and #N pick the line and the number",
     "    printf 'run a\\nx 1 2\\nrun b\\nx 3 4\\n'\n\n"
     '<!-- readme-test: expect after "run b" "x" #2 = 4 -->\n<!-- readme-test: expect "x" #2 = 2 -->\n'
     '<!-- readme-test: expect "x" #3 = 1 -->\n',
     1, ['has no number #3 after "x"', "1 failures"]),
    ("a failing block stops the run and shows its output",
     "    echo before; false\n\n    echo never\n", 1,
     ["README.md:1      FAILED", "exit status 1", "before", "1 blocks run"]),
    ("a skipped block is not run, its reason shown",
     "<!-- readme-test: skip needs a cluster -->\n\n    exit 3\n", 0, ["skipped", "(needs a cluster)"]),
    ("an output block is checked line by line against the block before it",
     "    printf 'a   b\\nc\\n'\n\n<!-- readme-test: output -->\n\n    a b\n    d\n", 1,
     ["did not print: d", "1 failures"]),
    ("every image needs a picture a block drew",
     "    touch drawn.png\n\n<!-- readme-test: picture drawn.png -->\n![a](docs/a.png)\n![b](docs/b.png)\n"
     "<!-- readme-test: picture missing.png -->\n![c](docs/c.png)\n", 1,
     ["docs/b.png has no picture marker", "missing.png was not drawn", "3 pictures, 2 failures"]),
    ("a malformed marker is a usage error", "    true\n\n<!-- readme-test: expect height = x -->\n", 2,
     ["expect wants"]),
    ("an unknown marker is a usage error", "<!-- readme-test: frobnicate -->\n\n    true\n", 2,
     ["unknown marker 'frobnicate'"]),
]


def main():
    for case, text, status, wanted in CASES:
        with tempfile.TemporaryDirectory() as tree:
            readme = os.path.join(tree, "README.md")
            with open(readme, "w") as f:
                f.write(text)
            done = subprocess.run([sys.executable, RUNNER, readme, tree], capture_output=True, text=True)
            shown = done.stdout + done.stderr
            if done.returncode != status:
                failures.append(f"{case}: exit {done.returncode}, expected {status}\n{shown}")
            for line in wanted:
                if line not in shown:
                    failures.append(f"{case}: output lacks {line!r}\n{shown}")
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
