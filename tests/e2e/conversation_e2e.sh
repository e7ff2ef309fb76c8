#!/usr/bin/env bash
# A conversation with korimelta on a real X server with openbox: Japanese lines typed on the
# keyboard (xdotool), each sent with Enter. After every turn the learning dictionary
# "korimeltaa.dic" is compared byte for byte (UTF-8 under the test's locale, CR LF line ends), the
# typing sounds are counted as the cues the program issued (each cue reads its wave file anew) and
# heard in what SDL's disk driver wrote; at the end the conversation view's text is read back.
#
# usage: conversation_e2e.sh PATH/TO/korimelta
# The last line is "N passed, N failed"; the exit code is non-zero when anything failed.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"

program=${1:?usage: conversation_e2e.sh PATH/TO/korimelta}

LEARNED="……… 学習しました。"
KEY=typewriter-key-1.wav
RETURN=typewriter-return-1.wav

# The turns: the typed line, and the reply that the dictionary of the turns before gives. The first
# meets no dictionary (the empty reply); the second shares 天気 with the first; the third shares no
# keyword with any line (the learned message); the fourth shares 明日 and 天気 with the second,
# more than 天気 alone with the first.
TURNS=(
  "今日は良い天気ですね|"
  "明日も天気|今日は良い天気ですね"
  "猫が好き|$LEARNED"
  "明日の天気は？|明日も天気"
)

start_session_bus || { fail "session bus"; e2e_finish; exit 1; }
start_x || { fail "X server"; e2e_finish; exit 1; }
start_openbox || { fail "window manager"; e2e_finish; exit 1; }

all_lines=""
for turn in "${TURNS[@]}"; do all_lines+=${turn%%|*}; done
bind_characters "$all_lines" || { fail "the characters of the conversation are bound to keys"; e2e_finish; exit 1; }

PROGRAM_SOUNDS=yes start_program "$program" || { fail "the program starts"; e2e_finish; exit 1; }
if ! wait_for_window; then
  fail "the window appears"
  stop_program
  e2e_finish
  exit 1
fi

# The window's opening plays the Enter sound once; each turn's Enter sound comes after it.
wait_until "$E2E_TIMEOUT" openings_reach "$RETURN" 1
expect_eq "the window's opening plays the Enter sound once" 1 "$(openings_of "$RETURN")"

dictionary=$PROGRAM_DIR/korimeltaa.dic
expected_dictionary=$E2E_TMP/expected.dic
: >"$expected_dictionary"
expected_view=""
keys=0
n=0
for turn in "${TURNS[@]}"; do
  n=$((n + 1))
  line=${turn%%|*}
  reply=${turn#*|}
  units=$(printf '%s' "$line" | iconv -f UTF-8 -t UTF-16LE | wc -c)
  units=$((units / 2))

  # Typing: one key sound per character, and nothing is learned before Enter.
  mark=$(audio_mark)
  type_bound "$line"
  keys=$((keys + units))
  wait_until "$E2E_TIMEOUT" openings_reach "$KEY" "$keys"
  expect_eq "turn $n: each typed character plays the key sound once" "$keys" "$(openings_of "$KEY")"
  if wait_until "$E2E_TIMEOUT" cues_heard_reach "$KEY" "$mark" 1; then
    pass "turn $n: the key sound is heard while typing"
  else
    fail "turn $n: the key sound is heard while typing (no start of it in the output from byte $mark)"
  fi
  if ((n == 1)); then
    if [ -e "$dictionary" ]; then fail "turn 1: no dictionary before the first Enter"; else pass "turn 1: no dictionary before the first Enter"; fi
  fi

  # Enter: the line learned at the end of the dictionary, the Enter sound, nothing else.
  mark=$(audio_mark)
  xdotool key Return
  printf '%s\r\n' "$line" >>"$expected_dictionary"
  if wait_until "$E2E_TIMEOUT" file_is "$dictionary" "$expected_dictionary"; then
    pass "turn $n: korimeltaa.dic holds the lines typed so far, each with CR LF"
  else
    fail "turn $n: korimeltaa.dic: expected [$(bytes_of "$expected_dictionary")], got [$(bytes_of "$dictionary")]"
  fi
  wait_until "$E2E_TIMEOUT" openings_reach "$RETURN" "$((n + 1))"
  expect_eq "turn $n: Enter plays the Enter sound once and no key sound" \
    "$((n + 1)) $keys" "$(openings_of "$RETURN") $(openings_of "$KEY")"
  if wait_until "$E2E_TIMEOUT" cues_heard_reach "$RETURN" "$mark" 1; then
    pass "turn $n: the Enter sound is heard"
  else
    fail "turn $n: the Enter sound is heard (no start of it in the output from byte $mark)"
  fi
  expected_view+="あなた:$line"$'\n'"コリメ:$reply"$'\n'
done

# The view: each turn's line and its reply, in order (the copy ends with the last line break).
view=$(view_text; echo .)
view=${view%.}
expect_eq "the view shows each line and its reply" "$expected_view" "$view"

# The field was emptied by each Enter (else the next turn's line would have carried it): one more
# Enter sends the empty line, which the dictionary's non-empty lines answer with the learned message.
xdotool key Return
printf '\r\n' >>"$expected_dictionary"
if wait_until "$E2E_TIMEOUT" file_is "$dictionary" "$expected_dictionary"; then
  pass "Enter on the emptied field learns an empty line"
else
  fail "Enter on the emptied field learns an empty line: got [$(bytes_of "$dictionary")]"
fi
expected_view+="あなた:"$'\n'"コリメ:$LEARNED"$'\n'
view=$(view_text; echo .)
view=${view%.}
expect_eq "the view shows the empty line and the learned message" "$expected_view" "$view"

click_at 454 120
wait_for_exit
expect_eq "the program closes with exit code 0" 0 "$PROGRAM_RC"
if [ "$PROGRAM_RC" != 0 ]; then program_output; fi
stop_program

e2e_finish
