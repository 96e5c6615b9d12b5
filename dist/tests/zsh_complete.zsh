# Completes a command line in a real interactive zsh (compinit, the
# completion functions of <folder> first in fpath) and prints each match
# that the completion system takes, one per line.
#   zsh -f zsh_complete.zsh <folder> <command line>
zmodload zsh/zpty || exit 1
folder=$1 line=$2

zpty z zsh -f -i
# The inner shell adds matches through a compadd that also prints what the
# real one took (-O, -A, -D only fill arrays and pass through), and prints
# a last line when the completion has ended.
zpty -w z "PS1='' PROMPT='' RPROMPT=''; unsetopt zle_bracketed_paste 2>/dev/null"
zpty -w z "fpath=(${(q)folder} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return $?; fi
  local -a __hits; builtin compadd -A __hits "$@"; local __s=$?
  (( $#__hits )) && print -r -- ${(pj:\n:)${__hits/#/<MATCH>}}
  builtin compadd "$@"; return __s
}'
zpty -w z 'comppostfuncs=(__done); __done() { print -r -- "<DONE>"; exit }'
zpty -w z "print -r -- '<READY>'"
zpty -r -m z ready '*<READY>*' || exit 1
zpty -w -n z "$line"$'\t'
zpty -r -m z output '*<DONE>*' || exit 1
zpty -d z
# A match may follow the echoed command line on its terminal line.
for l in ${(f)output}; do
  l=${l%$'\r'}
  [[ $l == *'<MATCH>'* ]] && print -r -- ${l##*<MATCH>}
done
exit 0
