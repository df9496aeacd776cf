# The shell part of every tool's script in tools/, which sources it with
# $0 the script and "$@" its arguments: Python started on the script, with
# standard streams it can start on and Ctrl-C held until the tool can take
# it; launch.py does the rest.
#
# Python cannot start on a folder as a standard stream (< /): it is
# replaced by the null device, and named to the tool.
folders=
if [ -d /dev/fd/0 ]; then exec </dev/null; folders=0; fi
if [ -d /dev/fd/1 ]; then exec >/dev/null; folders=${folders}1; fi
if [ -d /dev/fd/2 ]; then exec 2>/dev/null; folders=${folders}2; fi
export POPCOUNT_TOOLS_FOLDERS="$folders"
# Python answers a Ctrl-C early in its own start with a traceback, before
# the tool can answer it: Ctrl-C is ignored until the tool takes it, unless
# it was ignored already (in a script's background job), as Linux tells
# (bit 1 of SigIgn, SIGINT's).
case $(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$$/status" 2>/dev/null) in
  *[2367abefABEF]) ;;
  *) trap '' INT; export POPCOUNT_TOOLS_TAKE_INT=1 ;;
esac
exec python3 "$0" "$@"
