"""Checks the unit's file server with python's ftplib against the files that
mtools copied out of the card image. Arguments: port, a folder holding the
mcopy copies (one file per card file, named as on the card). Prints what
failed and exits 1 on a failure."""
import ftplib
import os
import socket
import sys

port = int(sys.argv[1])
expected_dir = sys.argv[2]
failures = []


def check(what, ok):
    if not ok:
        failures.append(what)


def login():
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=10)
    ftp.login()
    return ftp


ftp = login()
check("root lists drive A", "A" in ftp.nlst("/"))
listing = []
ftp.retrlines("LIST /A", listing.append)
names = sorted(ftp.nlst("/A"))
wanted = sorted(os.listdir(expected_dir))
check("names of drive A %s against mtools %s" % (names, wanted), [n.upper() for n in names] == [w.upper() for w in wanted])
for line in listing:
    size, name = line.split()[4], line.split()[-1]
    check("LIST size of %s" % name, int(size) == os.path.getsize(os.path.join(expected_dir, name.upper())))
ftp.cwd("/A")
check("PWD", ftp.pwd() == "/A")
for name in names:
    data = bytearray()
    ftp.retrbinary("RETR " + name, data.extend)
    with open(os.path.join(expected_dir, name.upper()), "rb") as f:
        check("RETR %s equals mcopy" % name, bytes(data) == f.read())
    check("SIZE " + name, ftp.size(name) == len(data))

# Everything that reaches past the cards or would change them is refused.
refused = [
    ("CWD ..", lambda: ftp.sendcmd("CWD ..")),
    ("CWD /A/../..", lambda: ftp.sendcmd("CWD /A/../..")),
    ("CWD /etc", lambda: ftp.cwd("/etc")),
    ("RETR ../../etc/passwd", lambda: ftp.retrbinary("RETR ../../etc/passwd", lambda b: None)),
    ("RETR /etc/passwd", lambda: ftp.retrbinary("RETR /etc/passwd", lambda b: None)),
    ("STOR", lambda: ftp.storbinary("STOR NEW.TXT", __import__("io").BytesIO(b"x"))),
    ("DELE", lambda: ftp.delete(names[0])),
    ("MKD", lambda: ftp.mkd("X")),
    ("PORT", lambda: ftp.sendcmd("PORT 127,0,0,1,200,1")),
    ("EPRT", lambda: ftp.sendcmd("EPRT |1|127.0.0.1|5000|")),
]
for what, action in refused:
    try:
        action()
        failures.append(what + " was not refused")
    except ftplib.error_perm:
        pass
check("still at /A after refusals", ftp.pwd() == "/A")
ftp.quit()

# At most five clients: the sixth is turned away with 421.
clients = [login() for _ in range(5)]
try:
    extra = ftplib.FTP()
    extra.connect("127.0.0.1", port, timeout=10)
    failures.append("a sixth client was let in")
except ftplib.error_temp as e:
    check("sixth client gets 421", str(e).startswith("421"))
except (EOFError, ConnectionError, socket.timeout):
    pass
for c in clients:
    c.quit()
# Their places are free again.
login().quit()

# Commands need a login.
raw = ftplib.FTP()
raw.connect("127.0.0.1", port, timeout=10)
try:
    raw.sendcmd("PASV")
    failures.append("PASV without login")
except ftplib.error_perm as e:
    check("530 before login", str(e).startswith("530"))
raw.close()

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
