#!/bin/sh
# Signs a release bundle for the updater and prints the "signature" value for latest.json.
# The trusted comment names the version: clients refuse an archive whose signed version is not
# the one the manifest announces, so an older signed archive cannot be served as a newer one.
#
#   scripts/sign-release.sh quilltide-0.3.0-linux-x86_64.tar.gz 0.3.0 ~/.minisign/quilltide.key
set -eu
if [ $# -ne 3 ]; then
    echo "usage: $0 ARCHIVE VERSION SECRET_KEY" >&2
    exit 2
fi
archive=$1
version=${2#v}
key=$3
minisign -S -s "$key" -m "$archive" -x "$archive.minisig" -t "quilltide $version" >&2
base64 -w0 "$archive.minisig"
echo
