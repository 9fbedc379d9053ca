#!/usr/bin/env python3
"""A TLS front for the test's receivers, for the Windows build under Wine.

Under Wine, Qt's Schannel back-end cannot serve TLS (its server side fails in
Wine's Schannel), so the test's receiver listens in plain HTTP and this
front, a real TLS server (Python's ssl over OpenSSL) with the certificate of
the test's own authority, passes each connection on to it. The client under
test still speaks TLS and checks the server's certificate against CaFile.

  tls-front.py start CERT KEY STATEFILE   binds, writes "TLSPORT CONTROLPORT PID"
                                          to STATEFILE and goes to the background
  tls-front.py stop STATEFILE             stops the front of STATEFILE

On its control port the test says "backend PORT\n" (answered "ok\n"): the
receiver the following connections go to.
"""
import os
import signal
import socket
import ssl
import sys
import threading

backend = {"port": 0}


def pump(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    for s in (dst,):
        try:
            s.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def serve_tls(conn, context):
    try:
        tls = context.wrap_socket(conn, server_side=True)
    except (OSError, ssl.SSLError):
        conn.close()
        return
    try:
        plain = socket.create_connection(("127.0.0.1", backend["port"]))
    except OSError:
        tls.close()
        return
    t = threading.Thread(target=pump, args=(plain, tls), daemon=True)
    t.start()
    pump(tls, plain)
    t.join()
    tls.close()
    plain.close()


def serve_control(conn):
    with conn:
        line = conn.makefile("r").readline().split()
        if len(line) == 2 and line[0] == "backend":
            backend["port"] = int(line[1])
            conn.sendall(b"ok\n")


def accept_loop(listener, handle):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


def start(cert, key, state):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    tls = socket.socket()
    tls.bind(("127.0.0.1", 0))
    tls.listen(16)
    control = socket.socket()
    control.bind(("127.0.0.1", 0))
    control.listen(4)
    # Both listen already: the state file is written before the start
    # returns, and what connects meanwhile waits.
    pid = os.fork()
    if pid:
        with open(state + ".partial", "w") as f:
            f.write("%d %d %d\n" % (tls.getsockname()[1], control.getsockname()[1], pid))
        os.replace(state + ".partial", state)
        os._exit(0)
    os.setsid()
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    threading.Thread(target=accept_loop, args=(control, serve_control), daemon=True).start()
    accept_loop(tls, lambda conn: serve_tls(conn, context))


def stop(state):
    try:
        with open(state) as f:
            pid = int(f.read().split()[2])
        os.kill(pid, signal.SIGTERM)
    except (OSError, ValueError, IndexError):
        pass
    try:
        os.remove(state)
    except OSError:
        pass


if __name__ == "__main__":
    if sys.argv[1] == "start":
        start(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        stop(sys.argv[2])
