#!/usr/bin/env bash
# A live GRUSK window under Xvfb in jalv.gtk3 with a dummy JACK server, driven from the shell.
# Usage: scripts/ui-session.sh [--session DIR] COMMAND ...   (scripts/ui-session.sh --help)
exec python3 "$(dirname "$0")/ui_session.py" "$@"
