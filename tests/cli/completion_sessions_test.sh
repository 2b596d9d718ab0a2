#!/usr/bin/env bash
# Types into real interactive bash, zsh and fish sessions (in a detached tmux) and checks what
# Tab makes of the line, with the completions as installed.
# Usage: completion_sessions_test.sh COMPLETIONS_DIR
set -uo pipefail
completions=$(realpath "$1")
for tool in tmux bash zsh fish; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: no $tool"; exit 0; }
done
work=$(mktemp -d)
socket="corvane-completion-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
failures=0
passes=0

# A folder to complete in, and the zsh function where zsh autoloads it from.
mkdir -p "$work/pics" "$work/zfunc" "$work/home"
touch "$work/pics/my pic.png" "$work/pics/palette one.gpl" "$work/pics/notes.txt"
cp "$completions/_corvane-cli" "$work/zfunc/"

screen() { tmux -L "$socket" capture-pane -p -t "=$1:" | sed -e 's/[[:space:]]*$//' | grep -v '^$' | tail -n 1; }

# start NAME COMMAND...: a session running the shell, its prompt "$ ", in the pictures folder.
start() {
  local name=$1; shift
  tmux -L "$socket" new-session -d -s "$name" -x 160 -y 24 \
    "cd '$work/pics' && env -i HOME='$work/home' TERM=xterm PATH=/usr/bin:/bin $*"
}
# wait_for NAME TEXT: until the session's last line is TEXT (5 s at most).
wait_for() {
  local i
  for ((i = 0; i < 50; i++)); do
    [ "$(screen "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
# offers NAME 'TYPED' 'EXPECTED': types TYPED and Tab, expects the line to read EXPECTED, then
# clears it.
offers() {
  local name=$1 typed=$2 expected=$3
  tmux -L "$socket" send-keys -t "=$name:" -l "$typed"
  tmux -L "$socket" send-keys -t "=$name:" Tab
  if wait_for "$name" "\$ $expected"; then
    passes=$((passes + 1))
  else
    echo "FAILED: $name: '$typed' + Tab gave '$(screen "$name")', expected '\$ $expected'" >&2
    failures=$((failures + 1))
  fi
  tmux -L "$socket" send-keys -t "=$name:" C-u
  wait_for "$name" '$' || true
}
# ready NAME SETUP: runs the set-up line, waits until it has run, and clears the screen.
ready() {
  local i
  tmux -L "$socket" send-keys -t "=$1:" -l "$2; echo set-up''-done"
  tmux -L "$socket" send-keys -t "=$1:" Enter
  for ((i = 0; i < 100; i++)); do
    tmux -L "$socket" capture-pane -p -t "=$1:" | grep -qx 'set-up-done' && break
    sleep 0.1
  done
  tmux -L "$socket" send-keys -t "=$1:" C-l
  wait_for "$1" '$' || { echo "FAILED: $1 did not start" >&2; failures=$((failures + 1)); }
}

start bash "PS1='\$ ' bash --norc --noprofile -i"
ready bash "source '$completions/corvane-cli.bash'"
start zsh "PS1='\$ ' zsh -f -i"
ready zsh "PS1='\$ '; fpath=('$work/zfunc' \$fpath); autoload -U compinit; compinit -u -D"
start fish "fish --no-config -i"
ready fish "function fish_prompt; echo -n '\$ '; end; function fish_right_prompt; end; source '$completions/corvane-cli.fish'"

for shell in bash zsh fish; do
  # A file name with a blank stays one name.
  offers $shell "corvane-cli generate my" 'corvane-cli generate my\ pic.png'
  offers $shell "corvane-cli generate --palette-file pal" 'corvane-cli generate --palette-file palette\ one.gpl'
  # A value after "=".
  offers $shell "corvane-cli decode --order=y" 'corvane-cli decode --order=y-then-x'
  offers $shell "corvane-cli generate --asm-dialect=g" 'corvane-cli generate --asm-dialect=gas'
  # The options of both commands, asked again and again in one session. zsh puts the "=" of
  # an option that takes a value.
  eq=; [ $shell = zsh ] && eq==
  for round in 1 2; do
    offers $shell "corvane-cli decode --max-p" "corvane-cli decode --max-pixels$eq"
    offers $shell "corvane-cli generate --reg" "corvane-cli generate --region$eq"
    offers $shell "corvane-cli generate --wer" 'corvane-cli generate --werror'
  done
done

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
