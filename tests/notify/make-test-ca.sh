#!/bin/sh
# A certificate authority of the test's own and a server certificate it signed
# for 127.0.0.1 and localhost: ca.pem, server.pem, server.key in DIR. The
# receivers serve the server certificate; the notifier trusts ca.pem through
# [Notify] CaFile only.
#   make-test-ca.sh OPENSSL DIR
set -eu
OPENSSL=$1
DIR=$2
rm -rf "$DIR"
mkdir -p "$DIR"
cd "$DIR"
cat >ca.ext <<'EXT'
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
EXT
cat >server.ext <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
authorityKeyIdentifier=keyid
subjectKeyIdentifier=hash
EXT
"$OPENSSL" req -new -newkey rsa:2048 -nodes -keyout ca.key -subj "/CN=HVI test robot CA" -out ca.csr 2>/dev/null
"$OPENSSL" x509 -req -in ca.csr -signkey ca.key -days 2 -sha256 -extfile ca.ext -out ca.pem 2>/dev/null
"$OPENSSL" req -new -newkey rsa:2048 -nodes -keyout server.key -subj "/CN=127.0.0.1" -out server.csr 2>/dev/null
"$OPENSSL" x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -sha256 \
  -extfile server.ext -out server.pem 2>/dev/null
# The key as PKCS#1 ("RSA PRIVATE KEY"), which every TLS back-end of Qt reads.
"$OPENSSL" rsa -in server.key -traditional -out server.key 2>/dev/null
echo "test certificate authority in $DIR"
