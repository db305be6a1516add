        # As sysusers.d/totem-office.conf says; adduser where systemd is not.
        if command -v systemd-sysusers >/dev/null; then
            systemd-sysusers totem-office.conf
        elif ! getent passwd totem-office >/dev/null; then
            adduser --quiet --system --group --home /var/lib/totem-office \
                --no-create-home totem-office
        fi
