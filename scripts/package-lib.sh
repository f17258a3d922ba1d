# Shared by scripts/check-package and scripts/check-upgrade: the programs'
# version answers, and a scratch dpkg root to install packages into without
# touching this machine's system. Source it after setting root.

PACKAGE_PROGRAMS=(preluxa preluxa-ini preluxa-view preluxa-batch preluxa-explain)

# wrong_versions DIR VERSION: a line for every program in DIR that does not
# answer --version with "NAME VERSION"; nothing when all do.
wrong_versions() {
    local program answer
    for program in "${PACKAGE_PROGRAMS[@]}"; do
        if [ ! -x "$1/$program" ]; then
            echo "no $1/$program"
        elif ! answer=$("$1/$program" --version 2>&1 </dev/null); then
            echo "$1/$program --version failed: $answer"
        elif [ "$(head -n 1 <<<"$answer")" != "$program $2" ]; then
            echo "$1/$program --version answered \"$(head -n 1 <<<"$answer")\", expected \"$program $2\""
        fi
    done
}

# The scratch root's package database is a copy of this machine's, so
# dependencies and file conflicts are checked against what is installed
# here. Needs root.

# make_scratch_root DIR LOG: prepares DIR as the root; scratch_dpkg then runs
# dpkg on it with its output appended to LOG.
make_scratch_root() {
    SCRATCH_ROOT=$1
    SCRATCH_LOG=$2
    SCRATCH_ADMIN=$SCRATCH_ROOT/var/lib/dpkg
    mkdir -p "$SCRATCH_ADMIN/info" "$SCRATCH_ADMIN/updates" "$SCRATCH_ADMIN/triggers"
    cp /var/lib/dpkg/status "$SCRATCH_ADMIN/status"
    cp /var/lib/dpkg/info/*.list "$SCRATCH_ADMIN/info/"
    local file
    for file in diversions statoverride; do
        if [ -f "/var/lib/dpkg/$file" ]; then cp "/var/lib/dpkg/$file" "$SCRATCH_ADMIN/$file"; fi
    done
    touch "$SCRATCH_ADMIN/available"
}

scratch_dpkg() {
    dpkg --root="$SCRATCH_ROOT" --log=/dev/null "$@" >>"$SCRATCH_LOG" 2>&1
}

# scratch_status PACKAGE: the package's status in the scratch root, with its
# version: "install ok installed 1.1.0".
scratch_status() {
    dpkg-query --admindir="$SCRATCH_ADMIN" -W -f='${Status} ${Version}' "$1" 2>/dev/null
}
