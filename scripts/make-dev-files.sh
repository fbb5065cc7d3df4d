#!/usr/bin/env bash
# Creates the development files beside the executable when they are missing; never overwrites
# (but the demo scanner of older clones, which had no feeder).
#   zavo.pem        TLS certificate and private key (ECDSA P-256) for local.ledgro.localhost, for
#                   tests and benchmarks (run-dev.sh gives the user a trusted one of their own)
#   zavo_auth.pem   the token issuer's RSA public key (its private key: dev-site-token-key.pem)
#   zavo-twain.ini  the demo's virtual A4 scanner: a flatbed and a duplex feeder
#   zavo-dev.ini    the development profile run-dev.sh starts zavo with: expiring tokens, as the
#                   demo site issues them (not zavo.ini, which tests beside it would read)
# Usage: make-dev-files.sh BIN_DIR
set -euo pipefail
bin=${1:?usage: make-dev-files.sh BIN_DIR}
mkdir -p "$bin"
host=local.ledgro.localhost

if [ ! -f "$bin/zavo.pem" ]; then
  tmp=$(mktemp -d)
  openssl ecparam -name prime256v1 -genkey -noout -out "$tmp/key.pem"
  # A leaf (CA:FALSE): trusting it by hand cannot make it vouch for any other site.
  printf '[req]\ndistinguished_name=dn\n[dn]\n[leaf]\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:%s\nsubjectKeyIdentifier=hash\n' \
    "$host" > "$tmp/leaf.cnf"
  openssl req -new -x509 -key "$tmp/key.pem" -out "$tmp/cert.pem" -days 825 -subj "/CN=$host" \
    -config "$tmp/leaf.cnf" -extensions leaf 2>/dev/null
  cat "$tmp/cert.pem" "$tmp/key.pem" > "$bin/zavo.pem"
  chmod 600 "$bin/zavo.pem"
  rm -rf "$tmp"
  echo "created $bin/zavo.pem (self-signed leaf, $host)"
fi

if [ ! -f "$bin/zavo_auth.pem" ]; then
  if [ -x "$bin/zavo-token" ]; then
    (cd "$bin" && ./zavo-token keygen --private dev-site-token-key.pem --public zavo_auth.pem)
  else
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$bin/dev-site-token-key.pem" 2>/dev/null
    openssl pkey -in "$bin/dev-site-token-key.pem" -pubout -out "$bin/zavo_auth.pem"
  fi
  chmod 600 "$bin/dev-site-token-key.pem"
  echo "created $bin/zavo_auth.pem (site's private key: $bin/dev-site-token-key.pem)"
fi

# The demo's scanner: a flatbed and a feeder of a few sheets read on both sides, so every button
# of the demo page has something to do. The one-page scanner the file held before is replaced;
# a file changed by hand is kept.
old_twain_ini='; Virtual scanners for the demo: one A4 colour page at 300 dpi.
[Virtual:Zavo Virtual Scanner]
Width=2550
Height=3300
BitsPerPixel=24
Pages=1
Fail=none'
if [ ! -f "$bin/zavo-twain.ini" ] || [ "$(cat "$bin/zavo-twain.ini")" = "$old_twain_ini" ]; then
  cat > "$bin/zavo-twain.ini" <<'INI'
; Virtual scanners for the demo: A4 pages (2550 x 3300 at 300 dpi) from the flatbed (one page)
; or the feeder (3 sheets, both sides: 6 pages), in colour, grey or black and white.
[Virtual:Zavo Virtual Scanner]
Width=2550
Height=3300
BitsPerPixel=24
Pages=1
Resolutions=150,200,300
Modes=color,gray,bw
Feeder=3
Duplex=1
Fail=none
INI
  echo "created $bin/zavo-twain.ini"
fi

if [ ! -f "$bin/zavo-dev.ini" ]; then
  cat > "$bin/zavo-dev.ini" <<'INI'
; The development profile: every other setting keeps its development value. The demo site issues
; a token that lives 12 hours with each page load; the endpoint accepts none that lives longer
; than TokenMaxLifetime.
[Gateway]
TokenFormat=expiring
TokenMaxLifetime=24h
INI
  chmod 640 "$bin/zavo-dev.ini"
  echo "created $bin/zavo-dev.ini"
fi
