#!/usr/bin/env bash
# Makes a throw-away certificate authority and a server certificate signed by
# it, for TLS tests: make_test_ca.sh DIR [SAN...]
# DIR gets ca.crt, ca.key, server.crt, server.key. The server certificate
# names localhost and 127.0.0.1, plus each SAN given (e.g. IP:10.77.5.1,
# DNS:calvora.test).
set -euo pipefail
dir=$1
shift
mkdir -p "$dir"
cd "$dir"
sans="DNS:localhost,IP:127.0.0.1"
for s in "$@"; do sans="$sans,$s"; done
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=Calvora Test CA" -keyout ca.key -out ca.crt 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' \
  "$sans" >server.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.crt 2>/dev/null
rm -f server.csr server.ext ca.srl
