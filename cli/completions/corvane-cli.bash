# bash completion for corvane-cli
_corvane_cli() {
    local cur prev command i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            generate|decode|help) command=${COMP_WORDS[i]}; break ;;
        esac
    done

    local common="-x --x-tiles -y --y-tiles --order --palette --palette-file --max-pixels -o --output -q --quiet -h --help"
    local generate="$common --sample --listing --preview --export-palette --c-array --asm --symbol --asm-dialect --max-memory --trust-header --out-dir --jobs --transparent --alpha-threshold --strict -v --verbose"
    local decode="$common"

    case $prev in
        --order) COMPREPLY=($(compgen -W "x-then-y y-then-x" -- "$cur")); return ;;
        --asm-dialect) COMPREPLY=($(compgen -W "db .byte" -- "$cur")); return ;;
        --transparent) COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur")); return ;;
        --palette) [[ $command == generate ]] && COMPREPLY=($(compgen -W "picture" -- "$cur")); return ;;
        -x|--x-tiles|-y|--y-tiles|--max-pixels|--max-memory|--symbol|--jobs|--alpha-threshold) return ;;
        --out-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --palette-file) COMPREPLY=($(compgen -f -X '!*.@(gpl|pal|act|hex|GPL|PAL|ACT|HEX)' -- "$cur") $(compgen -d -- "$cur")); return ;;
        -o|--output|--listing|--preview|--export-palette|--c-array|--asm) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac

    case $command in
        "")
            COMPREPLY=($(compgen -W "generate decode help -h --help -V --version" -- "$cur")) ;;
        help)
            COMPREPLY=($(compgen -W "generate decode" -- "$cur")) ;;
        generate)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$generate" -- "$cur"))
            else
                COMPREPLY=($(compgen -f -X '!*.@(png|jpg|jpeg|bmp|gif|tga|ppm|pgm|pnm|PNG|JPG|JPEG|BMP|GIF|TGA|PPM|PGM|PNM)' -- "$cur") $(compgen -d -- "$cur"))
            fi ;;
        decode)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$decode" -- "$cur"))
            else
                COMPREPLY=($(compgen -f -X '!*.@(dat|DAT)' -- "$cur") $(compgen -d -- "$cur"))
            fi ;;
    esac
}
shopt -s extglob 2>/dev/null
complete -o filenames -F _corvane_cli corvane-cli
