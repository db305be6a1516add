# bash completion for totem-send, totem-sim, totem-fleet, totem-agent, totem-journal and
# totem-office
# (installed under each name).

# The options of a tool, as its --help lists them.
_totem_options() {
    "$1" --help 2>/dev/null | grep -o -- '--[a-z][a-z0-9-]*' | sort -u
}

_totem_ports() {
    local n
    for n in 1 2 3 4 5 6 7 8 9 10 11 12; do echo "com$n"; done
}

# Sets the caller's cur (the word being completed) and prev (the option
# before it); "--port=co" comes as "--port" "=" "co".
_totem_words() {
    cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    if [[ $prev == "=" && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == "=" ]]; then
        cur=
    fi
    COMPREPLY=()
}

_totem_send() {
    local cur prev
    _totem_words
    case $prev in
        -p | --port)
            if [[ $cur == /* ]]; then
                COMPREPLY=($(compgen -f -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$(_totem_ports) $(compgen -G '/dev/serial/by-id/*')" -- "$cur"))
            fi
            return
            ;;
        --sp98 | --sp95 | --super | --go | --gpl | --go-froid | --price-pattern)
            return  # a price or a pattern: nothing to offer
            ;;
        --journal)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
    esac
    COMPREPLY=($(compgen -W "$(_totem_options "${COMP_WORDS[0]}") -p -t -h -V" -- "$cur"))
}

_totem_agent() {
    local cur prev
    _totem_words
    case $prev in
        -c | --config | --token-file | --journal | --mqtt-password-file | \
            --mqtt-ca-file | --mqtt-cert-file | --mqtt-key-file)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --state-dir)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --listen | --refresh | --display | --since | --limit | --mqtt-url | --station | \
            --mqtt-username | --journal-keep-days)
            return
            ;;
    esac
    COMPREPLY=($(compgen -W "$(_totem_options "${COMP_WORDS[0]}") -h -V" -- "$cur"))
}

_totem_sim() {
    local cur prev
    _totem_words
    case $prev in
        --as)
            COMPREPLY=($(compgen -W "$(_totem_ports)" -- "$cur"))
            return
            ;;
        --reply-byte | --delay)
            return
            ;;
    esac
    COMPREPLY=($(compgen -W "$(_totem_options "${COMP_WORDS[0]}") -h -V" -- "$cur"))
}

_totem_fleet() {
    local cur prev
    _totem_words
    case $prev in
        --password-file | --ca-file | --cert-file | --key-file | --config)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --mqtt-url | --username | --station | --display | --at | --wait | \
            --sp98 | --sp95 | --super | --go | --gpl | --go-froid | --proposal | --reason)
            return
            ;;
    esac
    COMPREPLY=($(compgen -W "push status forget proposals approve reject $(_totem_options "${COMP_WORDS[0]}") -h -V" -- "$cur"))
}

_totem_office() {
    local cur prev
    _totem_words
    case $prev in
        --config | --users-file)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --state-dir)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --role)
            COMPREPLY=($(compgen -W "lecture auteur valideur admin" -- "$cur"))
            return
            ;;
        --ready-file)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --password-fd | --since)
            return
            ;;
    esac
    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "user audit serve -h -V" -- "$cur"))
    elif [[ $COMP_CWORD -eq 2 && ${COMP_WORDS[1]} == user ]]; then
        COMPREPLY=($(compgen -W "add passwd remove list" -- "$cur"))
    else
        COMPREPLY=($(compgen -W "$(_totem_options "${COMP_WORDS[0]}")" -- "$cur"))
    fi
}

_totem_journal() {
    local cur prev
    _totem_words
    case $prev in
        --journal | --key | -o | --output | -c | --config)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --since | --display | --limit | --du | --au | --station | --pdv)
            return
            ;;
    esac
    local words="$(_totem_options "${COMP_WORDS[0]}") -h -V"
    [[ $COMP_CWORD -eq 1 ]] && words="verify rapport $words"
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
}

complete -F _totem_send totem-send
complete -F _totem_sim totem-sim
complete -F _totem_fleet totem-fleet
complete -F _totem_agent totem-agent
complete -F _totem_journal totem-journal
complete -F _totem_office totem-office
