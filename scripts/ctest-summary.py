#!/usr/bin/env python3
"""Prints, after a failed ctest run, what each failed test reported: its assertion failures,
sanitizer reports and timeouts, a few lines each. ctest's own output interleaves the programs that
run at once; this summary stands last, where a CI log's tail shows it."""
import re
import sys

KEEP_AFTER = {
    re.compile(r'ERROR: (Address|Leak|Thread)Sanitizer'): 8,
    re.compile(r'runtime error:'): 3,
    re.compile(r'\[  FAILED  \]'): 0,
    re.compile(r'Timeout|timed out|Killed|Segmentation fault|Aborted'): 0,
}
MAX_PER_TEST = 80
FAILURE = re.compile(r': Failure$')
MESSAGE_END = re.compile(r'\[ +(FAILED|OK|RUN) +\]|\[-+\]|\[=+\]')
FAILURE_HEAD, FAILURE_TAIL = 6, 24


def main(log_path):
    try:
        text = open(log_path, encoding='utf-8', errors='replace').read()
    except OSError as e:
        print(f'no test log to summarise: {e}')
        return
    # A failed test's block says so; a pass may read "Test Passed." or "Test Pass Reason:" (a
    # required text found, or a skip), and ctest's list of failures beside the log outlives a run
    # that passes.
    blocks = re.split(r'^\d+/\d+ Testing: ', text, flags=re.M)[1:]
    failed = 0
    for block in blocks:
        name = block.split('\n', 1)[0].strip()
        if not re.search(r'^Test Failed\.', block, flags=re.M):
            continue
        failed += 1
        took = re.search(r'^Test time = +([\d.]+ sec)', block, flags=re.M)
        print(f'==== {name} ({took.group(1) if took else "time unknown"})')
        out = block.split('Output:\n', 1)[-1].split('<end of output>', 1)[0].split('\n')
        shown, keep = [], 0
        i = 0
        while i < len(out):
            line = out[i]
            if FAILURE.search(line):
                # An assertion's message: its first lines and the end of what it printed (a
                # client's log printed whole ends with what went wrong).
                end = i + 1
                while end < len(out) and not FAILURE.search(out[end]) and not MESSAGE_END.match(out[end]):
                    end += 1
                message = out[i:end]
                if len(message) > FAILURE_HEAD + FAILURE_TAIL + 1:
                    message = message[:FAILURE_HEAD] + [f'... {len(message) - FAILURE_HEAD - FAILURE_TAIL} lines ...'] + \
                        message[-FAILURE_TAIL:]
                shown.extend(message)
                i = end
                continue
            i += 1
            if keep:
                shown.append(line)
                keep -= 1
                continue
            for pattern, after in KEEP_AFTER.items():
                if pattern.search(line):
                    shown.append(line)
                    keep = after
                    break
        if not shown:  # nothing recognised: the output's last lines say most
            shown = [line for line in out if line.strip() and not line.startswith('-----')][-10:]
        if not shown:
            shown = ['(no output: ended by the time-out or a signal; see ctest\'s own line)']
        for line in shown[:MAX_PER_TEST]:
            print('  ' + line[:300])
        if len(shown) > MAX_PER_TEST:
            print(f'  ... {len(shown) - MAX_PER_TEST} more lines in {log_path}')
    print(f'==== {failed} failed test program(s); the whole output is in {log_path}')


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'Testing/Temporary/LastTest.log')
