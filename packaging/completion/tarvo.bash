# bash completion for tarvo: the options /S, /M and /F, and file and folder
# names glued to /F (/Fbu<Tab> gives /Fbuild/), since tarvo takes the name
# only when it follows the letter with no blank between them.
_tarvo() {
  local word=${COMP_WORDS[COMP_CWORD]} prefix name candidate
  COMPREPLY=()
  case $word in
    [/-][Ff]*)
      prefix=${word:0:2}
      name=${word:2}
      # A leading ~ is the shell's to expand, not tarvo's.
      [[ $name == '~'* ]] && name=${name/#\~/$HOME}
      while IFS= read -r candidate; do
        [ -d "$candidate" ] && candidate+=/
        COMPREPLY+=("$prefix$candidate")
      done < <(compgen -f -- "$name")
      # A folder is completed further, so no blank after it.
      [[ ${COMPREPLY[*]} == */* ]] && compopt -o nospace 2>/dev/null
      ;;
    [/-][SsMm]*) ;;  # a number: nothing to offer
    *) COMPREPLY=($(compgen -W '/S /M /F' -- "$word"))
       compopt -o nospace 2>/dev/null ;;
  esac
  return 0
}
complete -F _tarvo tarvo
