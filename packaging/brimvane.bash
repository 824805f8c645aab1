# Bash completion for brimvane: options, the words of --fit and --naming, preset names from the
# user's preset file, source images for inputs and folders for the output.

# Prints the top-level member names of the preset file, one a line, decoded from JSON strings.
_brimvane_preset_names() {
    local file="$HOME/.config/hollowstar-brimvane/presets.json"
    if [[ ! -r $file ]]; then
        # The program writes the built-in presets there on first use.
        printf '%s\n' 'Full Development Pack' 'Web Pack' 'Application Pack'
        return
    fi
    LC_ALL=C awk '
        function utf8(code) {
            if (code < 128) return sprintf("%c", code)
            if (code < 2048) return sprintf("%c%c", 192 + int(code / 64), 128 + code % 64)
            if (code < 65536)
                return sprintf("%c%c%c", 224 + int(code / 4096), 128 + int(code / 64) % 64,
                               128 + code % 64)
            return sprintf("%c%c%c%c", 240 + int(code / 262144), 128 + int(code / 4096) % 64,
                           128 + int(code / 64) % 64, 128 + code % 64)
        }
        function hex(text,    i, value) {
            value = 0
            for (i = 1; i <= 4; i++) value = value * 16 + index("0123456789abcdef", tolower(substr(text, i, 1))) - 1
            return value
        }
        { text = text $0 "\n" }
        END {
            n = length(text); depth = 0; key = ""; have_key = 0
            for (i = 1; i <= n; i++) {
                c = substr(text, i, 1)
                if (c == "\"") {
                    value = ""; high = 0
                    for (i++; i <= n && (c = substr(text, i, 1)) != "\""; i++) {
                        if (c != "\\") { value = value c; continue }
                        c = substr(text, ++i, 1)
                        if (c == "u") {
                            code = hex(substr(text, i + 1, 4)); i += 4
                            if (code >= 55296 && code < 56320) { high = code; continue }
                            if (code >= 56320 && code < 57344 && high)
                                code = 65536 + (high - 55296) * 1024 + code - 56320
                            high = 0
                            value = value utf8(code)
                        } else if (c ~ /[bfnrt]/) value = value "\n"
                        else value = value c
                    }
                    if (depth == 1) { key = value; have_key = 1 }
                } else if (c == ":") {
                    if (depth == 1 && have_key) {
                        # Only members whose value is an object are presets.
                        for (j = i + 1; j <= n && substr(text, j, 1) ~ /[ \t\r\n]/; j++) {}
                        if (substr(text, j, 1) == "{" && key !~ /[\001-\037]/) print key
                    }
                    have_key = 0
                } else if (c == "{" || c == "[") {
                    depth++; have_key = 0
                } else if (c == "}" || c == "]") {
                    depth--; have_key = 0
                } else if (c == ",") {
                    have_key = 0
                }
            }
        }' "$file"
}

_brimvane_long_options=(--help --output --preset --sizes --formats --name --naming --fit
    --background --flat --no-overwrite)

# The long option a word stands for, as the program reads it: the option of that exact name, or
# the only one the word is a prefix of. Prints nothing for anything else.
_brimvane_option() {
    local word=$1 option found=""
    case $word in
        -o) word=--output ;;
        -p) word=--preset ;;
        --?*) ;;
        *) return ;;
    esac
    for option in "${_brimvane_long_options[@]}"; do
        if [[ $option == "$word" ]]; then
            printf '%s\n' "$option"
            return
        fi
        if [[ $option == "$word"* ]]; then
            [[ -n $found ]] && return
            found=$option
        fi
    done
    [[ -n $found ]] && printf '%s\n' "$found"
}

# The words an option's value is chosen from (for --background, the one that is not a colour).
_brimvane_choices() {
    case $1 in
        --naming) echo fixed source sequence ;;
        --fit) echo contain cover stretch ;;
        --background) echo transparent ;;
    esac
}

_brimvane() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--fit=co" reaches us as "--fit", "=", "co" (or "--fit", "=" right after the sign).
    if [[ $cur == "=" ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        cur=""
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    COMPREPLY=()

    # "--" ends the options: everything after it is an input.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == "--" ]]; then
            _brimvane_images "$cur"
            return
        fi
    done

    local option
    option=$(_brimvane_option "$prev")
    case $option in
        --output)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --preset)
            _brimvane_presets "$cur"
            return
            ;;
        --naming | --fit | --background)
            mapfile -t COMPREPLY < <(compgen -W "$(_brimvane_choices "$option")" -- "$cur")
            return
            ;;
        --formats)
            _brimvane_formats "$cur"
            return
            ;;
        --sizes | --name)
            # Free text.
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "-h -o -p ${_brimvane_long_options[*]}" -- "$cur")
        return
    fi
    _brimvane_images "$cur"
}

# Source images by their suffix, in any case, and folders to look into.
_brimvane_images() {
    local cur=$1 path
    compopt -o filenames 2>/dev/null
    while IFS= read -r path; do
        if [[ -d $path ]]; then
            COMPREPLY+=("$path")
            continue
        fi
        case ${path,,} in
            *.bmp | *.gif | *.ico | *.jpeg | *.jpg | *.png | *.svg | *.svgz | *.tif | *.tiff | *.webp)
                COMPREPLY+=("$path")
                ;;
        esac
    done < <(compgen -f -- "$cur")
}

# Preset names starting with what was typed, quoted as a whole. After an opening quote the line
# editor completes the text inside it, so the names go in bare and it closes the quote.
_brimvane_presets() {
    local typed=$1 name quoted=""
    if [[ $typed == [\'\"]* ]]; then
        quoted=${typed:0:1}
        typed=${typed:1}
        compopt -o filenames 2>/dev/null
    fi
    while IFS= read -r name; do
        if [[ $name != "$typed"* ]]; then
            continue
        fi
        if [[ -n $quoted ]]; then
            COMPREPLY+=("$name")
        else
            COMPREPLY+=("'${name//\'/\'\\\'\'}'")
        fi
    done < <(_brimvane_preset_names)
}

# The format list is comma-separated: complete its last item.
_brimvane_formats() {
    local cur=$1 head="" format
    if [[ $cur == *,* ]]; then
        head=${cur%,*},
    fi
    compopt -o nospace 2>/dev/null
    for format in png ico svg icns; do
        if [[ $format == "${cur##*,}"* && ,$head != *,$format,* ]]; then
            COMPREPLY+=("$head$format")
        fi
    done
}

complete -F _brimvane brimvane
