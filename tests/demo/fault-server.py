#!/usr/bin/env python3
"""A patch server that misbehaves on purpose, for the launcher's demo runs.

Usage: fault-server.py PORT ROOT MODE LOG
Serves the files under ROOT on 127.0.0.1:PORT, one request per connection, and appends one
line per request ("GET /path") to LOG. MODE decides every answer:
  cut      200 without a Content-Length; half of the file, then the connection closes
  endless  200 without a Content-Length; the file over and over until the client goes
  silent   accepts the connection, reads the request and never answers
  stall    answers 200 with the file's Content-Length, then sends nothing
"""
import os
import socket
import sys
import threading
import time
import urllib.parse


def answer(connection, root, mode, log):
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = connection.recv(4096)
        if not chunk:
            break
        request += chunk
    line = request.split(b"\r\n", 1)[0].decode(errors="replace")
    with open(log, "a", encoding="utf-8") as out:
        out.write(line.rsplit(" ", 1)[0] + "\n")
    if mode == "silent":
        time.sleep(3600)
        return
    path = urllib.parse.unquote(line.split(" ")[1]) if " " in line else "/"
    target = os.path.realpath(os.path.join(root, path.lstrip("/")))
    if not target.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(target):
        connection.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        return
    with open(target, "rb") as source:
        body = source.read()
    if mode == "stall":
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body))
        time.sleep(3600)
        return
    connection.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
    if mode == "cut":
        connection.sendall(body[: len(body) // 2])
    else:
        while True:
            connection.sendall(body or b"x")


def serve(connection, root, mode, log):
    try:
        answer(connection, root, mode, log)
    except OSError:
        pass
    finally:
        connection.close()


def main():
    port, root, mode, log = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, root, mode, log), daemon=True).start()


if __name__ == "__main__":
    main()
