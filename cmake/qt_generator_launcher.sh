#!/bin/sh
# Runs a step of Qt's code generators (rcc, qmlcachegen, ...) so that what it
# writes depends only on its inputs, and a fresh clone in another folder hits
# the compiler cache for the generated sources:
#   - rcc stores each file's modification time, which a fresh clone sets to
#     the moment of the checkout; SOURCE_DATE_EPOCH makes it zero;
#   - qmlcachegen declares a compiled function's locals in the order of a
#     hash of pointers, which changes from run to run; each run of those
#     declarations is sorted (they have no initialisers, so their order does
#     not matter; a return of one of them is not a declaration).
SOURCE_DATE_EPOCH=0
export SOURCE_DATE_EPOCH
case "$1" in
*/qmlcachegen) ;;
*) exec "$@" ;;
esac
"$@" || exit
out=
prev=
for arg in "$@"; do
  [ "$prev" = -o ] && out=$arg
  prev=$arg
done
case "$out" in
*.cpp) ;;
*) exit 0 ;;
esac
perl -i -ne '
  if (!/^return / && /^[\w:<>*, ]+ \**r\d+_\d+;$/) { push @run, $_; next }
  print sort @run; @run = (); print;
  END { print sort @run }' "$out"
