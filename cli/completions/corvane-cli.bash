# bash completion for corvane-cli
# Candidates are read a line each (mapfile), so that file names with blanks stay whole; the
# "filenames" option quotes them on the command line. "--name=value" is completed as "--name
# value" is, whether or not bash splits the word at "=".

# _corvane_cli_reply WORDS... : COMPREPLY from compgen's lines
_corvane_cli_reply() {
    mapfile -t COMPREPLY < <(compgen "$@")
}

_corvane_cli_files() {  # CUR [EXTENSIONS]: files with one of the extensions, and folders
    local cur=$1 pattern=$2
    if [[ -n $pattern ]]; then
        mapfile -t COMPREPLY < <(compgen -f -X "!*.@($pattern)" -- "$cur"; compgen -d -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

_corvane_cli() {
    local cur prev command i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    # "--order=x" split by bash into "--order", "=", "x", or kept whole.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = && COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
    fi
    command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            generate|decode|help) command=${COMP_WORDS[i]}; break ;;
        esac
    done

    local common="-x --x-tiles -y --y-tiles --order --palette --palette-file --max-pixels --werror -o --output -q --quiet -h --help"
    local generate="$common --sample --listing --preview --export-palette --c-array --c-header --asm --symbol --asm-dialect --region --max-memory --trust-header --out-dir --jobs --transparent --alpha-threshold --strict --match --dither --dither-strength -v --verbose --unique --flips --map --map-base --map-listing"
    local decode="$common --map --map-base"

    case $prev in
        --order) _corvane_cli_reply -W "x-then-y y-then-x" -- "$cur"; return ;;
        --asm-dialect) _corvane_cli_reply -W "db .byte gas" -- "$cur"; return ;;
        --transparent) _corvane_cli_reply -W "1 2 3 4" -- "$cur"; return ;;
        --palette) [[ $command == generate ]] && _corvane_cli_reply -W "picture auto" -- "$cur"; return ;;
        --match) _corvane_cli_reply -W "rgb oklab" -- "$cur"; return ;;
        --dither) _corvane_cli_reply -W "none floyd-steinberg atkinson ordered" -- "$cur"; return ;;
        -x|--x-tiles|-y|--y-tiles|--max-pixels|--max-memory|--symbol|--jobs|--alpha-threshold|--region|--dither-strength|--map-base) return ;;
        --out-dir) _corvane_cli_reply -d -- "$cur"; return ;;
        --palette-file) _corvane_cli_files "$cur" 'gpl|pal|act|hex|GPL|PAL|ACT|HEX'; return ;;
        -o|--output|--listing|--preview|--export-palette|--c-array|--c-header|--asm|--map-listing) _corvane_cli_files "$cur"; return ;;
        --map) _corvane_cli_files "$cur" 'map|MAP'; return ;;
    esac

    case $command in
        "")
            _corvane_cli_reply -W "generate decode help -h --help -V --version" -- "$cur" ;;
        help)
            _corvane_cli_reply -W "generate decode" -- "$cur" ;;
        generate)
            if [[ $cur == -* ]]; then
                _corvane_cli_reply -W "$generate" -- "$cur"
            else
                _corvane_cli_files "$cur" 'png|jpg|jpeg|bmp|gif|tga|ppm|pgm|pnm|PNG|JPG|JPEG|BMP|GIF|TGA|PPM|PGM|PNM'
            fi ;;
        decode)
            if [[ $cur == -* ]]; then
                _corvane_cli_reply -W "$decode" -- "$cur"
            else
                _corvane_cli_files "$cur" 'dat|DAT'
            fi ;;
    esac
}
shopt -s extglob 2>/dev/null
complete -o filenames -F _corvane_cli corvane-cli
