#!/usr/bin/env bash
# Runs the command given in a fresh empty working folder and removes the folder afterwards, so that
# a dialogue log or dictionary an earlier run left behind never reaches the window under test.
set -u
dir=$(mktemp -d /tmp/korimelta-app.XXXXXX)
(cd "$dir" && "$@")
rc=$?
rm -rf "$dir"
exit $rc
