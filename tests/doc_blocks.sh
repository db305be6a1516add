# The ```sh blocks of a document, one file each, in order (sourced by the
# tests that run a document as written):
#   doc_blocks DOC DIR    writes DIR/block-01.sh, DIR/block-02.sh...
doc_blocks() {
    awk -v dir="$2" '
        /^```sh$/ { n++; file = sprintf("%s/block-%02d.sh", dir, n); inside = 1; next }
        /^```/ { inside = 0; next }
        inside { print > file }
    ' "$1"
}
