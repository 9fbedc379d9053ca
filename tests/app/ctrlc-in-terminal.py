"""Runs a command in a terminal of its own (a pseudo-terminal, as a console
window gives a Windows program under Wine) and types Ctrl+C into it once the
command has printed "quitting". Prints what the command printed (without the
terminal's control sequences) and, last, how long after the Ctrl+C the
command's process ended and its exit code:
    ended MS ms after Ctrl+C, exit code N
"""
import os
import pty
import re
import select
import signal
import sys
import time

CONTROL = re.compile(rb'\x1b\[[0-9;?]*[A-Za-z]')

def main():
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(sys.argv[1], sys.argv[1:])
    output = b''
    typed_at = None
    started = time.time()
    code = None
    while code is None:
        ready, _, _ = select.select([fd], [], [], 0.02)
        if ready:
            try:
                output += os.read(fd, 4096)
            except OSError:
                pass
        if typed_at is None and b'quitting' in CONTROL.sub(b'', output):
            typed_at = time.time()
            os.write(fd, b'\x03')
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            code = os.waitstatus_to_exitcode(status)
        elif time.time() - started > 90:
            os.kill(pid, signal.SIGKILL)
    ended = time.time()
    print(CONTROL.sub(b'', output).decode('utf-8', 'replace').replace('\r', ''))
    if typed_at is None:
        print('never printed "quitting", exit code %d' % code)
        return
    print('ended %d ms after Ctrl+C, exit code %d' % ((ended - typed_at) * 1000, code))

main()
