#!/usr/bin/env bash
# Usage: undo_on_x.sh <program> <screenshot folder>
# Ctrl+Z in the real window after a run: the confirmation naming the run, then the count box
# and the error box for the file another program changed since, and the files put back.
source "$(dirname "$0")/session.sh"

mkdir "$work/dir"
printf 'one abc\n' >"$work/dir/a.txt"
printf 'abc two\n' >"$work/dir/b.txt"
printf 'abc three\n' >"$work/dir/c.txt"
"$program" --find abc --replace xyz "$work/dir" >/dev/null || fail "the run before the undo failed"
printf "another program's\n" >"$work/dir/c.txt"

start_program "$work/dir"
sleep 0.5
xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+z

# find_box <title>: the box of that title, once it shows.
find_box() {
    timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1 \
        || fail "no box titled '$1' appeared"
}
box=$(find_box '确认')
sleep 0.3
import -window root "$shots/undo-confirm.png"
# 取消 is the default: the other button is taken by Shift+Tab, then Space.
xdotool windowfocus --sync "$box" key --clearmodifiers shift+Tab space

box=$(find_box '提示')
sleep 0.3
import -window root "$shots/undo-count.png"
xdotool windowfocus --sync "$box" key --clearmodifiers Return
box=$(find_box '错误')
sleep 0.3
import -window root "$shots/undo-errors.png"
xdotool windowfocus --sync "$box" key --clearmodifiers Return

[ "$(cat "$work/dir/a.txt")" = 'one abc' ] || fail "a.txt was not put back"
[ "$(cat "$work/dir/b.txt")" = 'abc two' ] || fail "b.txt was not put back"
[ "$(cat "$work/dir/c.txt")" = "another program's" ] || fail "c.txt, changed since, was touched"
echo "undo: confirmation, count box, error box and files checked; screenshots in $shots"
