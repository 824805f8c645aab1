#!/usr/bin/env zsh
# Prints the matches zsh's completion system offers for a command line, one a line.
# Usage: complete.zsh FOLDER 'command line to complete'
# An interactive zsh on a pseudo-terminal finds the completion in FOLDER; compadd is wrapped so
# that each match it adds is printed, and a function run after completion marks the end. (The
# markers are typed in two pieces so that the terminal's echo of the typing never shows them.)
zmodload zsh/zpty || exit 2
zpty z zsh -f -i
zpty -w z "PS1= PS2= RPS1=; fpath=(${(q)1} \$fpath); autoload -Uz compinit && compinit -u -D"
zpty -w z 'compadd() {
    local -a hits; builtin compadd -O hits "$@"
    (( $#hits )) && print -rl -- "<mat""ch>"${^hits}
    builtin compadd "$@"
}'
zpty -w z 'finish() { print -r -- "<do""ne>"; compstate[insert]=""; compstate[list]="" }'
zpty -w z 'comppostfuncs=(finish)'
zpty -n -w z "$2"$'\t'
zpty -r -m z output '*<done>*' || exit 3
zpty -d z
for line in ${(f)output//$'\r'/}; do
    [[ $line == *'<match>'* ]] && print -r -- ${line#*<match>}
done
exit 0
