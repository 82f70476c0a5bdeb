#!/usr/bin/env bash
# Generates what the demo service serves and signs with, into build/demo/ (or the folder given):
# the demo certificate authority and the leaf certificate for every demo host, the updater's
# signing keys, a per-machine secret for tokens and media addresses, and the media (covers,
# audio, HLS renditions, short videos). Each group is made only when its files are missing or
# the parameters that shape it changed, so a second run costs a few stat calls.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
OUT=${1:-${DEMO_DATA_DIR:-$ROOT/build/demo}}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
# One run at a time per folder (a test suite and ./dev may both ask).
exec 9>"$OUT/.lock"
flock 9

log() { printf '== demo: %s\n' "$*" >&2; }

# A group is current when its stamp file holds the same parameter text and its files exist.
current() { # group stamp-text file...
  local group=$1 stamp=$2; shift 2
  [ -f "$OUT/.stamp-$group" ] && [ "$(cat "$OUT/.stamp-$group")" = "$stamp" ] || return 1
  local f
  for f in "$@"; do [ -e "$OUT/$f" ] || return 1; done
}
mark() { printf '%s' "$2" >"$OUT/.stamp-$1"; }

# Keep in step with HOSTS in hosts.mjs.
HOSTS=(www.doderizirir.test static.doderizirir.test media.dzmedia.test www.vidnama.test
  cdn1.vidnama-cdn.test collect.dzmetrics.test)

# --- certificate authority and leaf ------------------------------------------------------------
tls_stamp="v1 ${HOSTS[*]}"
if ! current tls "$tls_stamp" ca.pem ca.key leaf.pem leaf.key; then
  log "certificate authority and leaf certificate"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  if [ ! -f "$OUT/ca.key" ] || [ ! -f "$OUT/ca.pem" ]; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -keyout "$tmp/ca.key" -out "$tmp/ca.pem" -days 3650 -subj "/CN=Doderi Zirir demo CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      2>/dev/null
    mv "$tmp/ca.key" "$tmp/ca.pem" "$OUT/"
  fi
  san=$(printf 'DNS:%s,' "${HOSTS[@]}")
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "${san%,}" >"$tmp/leaf.ext"
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$tmp/leaf.key" \
    -out "$tmp/leaf.csr" -subj "/CN=${HOSTS[0]}" 2>/dev/null
  openssl x509 -req -in "$tmp/leaf.csr" -CA "$OUT/ca.pem" -CAkey "$OUT/ca.key" \
    -set_serial "0x$(openssl rand -hex 16)" -days 825 -extfile "$tmp/leaf.ext" \
    -out "$tmp/leaf.pem" 2>/dev/null
  mv "$tmp/leaf.key" "$tmp/leaf.pem" "$OUT/"
  rm -rf "$tmp"
  chmod 600 "$OUT/ca.key" "$OUT/leaf.key"
  mark tls "$tls_stamp"
fi

# --- updater keys and the service secret --------------------------------------------------------
# Both key pairs have no password (-W) so that the service can sign at start without a prompt;
# "other" signs the manifest variant whose key id the client must refuse.
for k in updater other; do
  if [ ! -f "$OUT/$k.key" ] || [ ! -f "$OUT/$k.pub" ]; then
    log "minisign key pair $k"
    rm -f "$OUT/$k.key" "$OUT/$k.pub"
    minisign -G -W -p "$OUT/$k.pub" -s "$OUT/$k.key" </dev/null >/dev/null
    chmod 600 "$OUT/$k.key"
  fi
done
if [ ! -s "$OUT/service.secret" ]; then
  (umask 077 && openssl rand -hex 32 >"$OUT/service.secret")
fi

# --- media ---------------------------------------------------------------------------------------
# Small on purpose: the catalogue reuses these few files under many addresses.
AUDIO=("440:75" "523:95" "392:130" "349:160") # frequency:seconds
COVER_COLOURS=(A62440:2B0A12 1E6F8C:0B1E2B 6B8E23:1F2A0A C2185B:2A0616 F9A825:3B2A04 455A64:101619
  7B1FA2:1B0726 00897B:062420 D84315:2E0E05 3949AB:0C1030 8D6E63:221A17 43A047:0E2410)
# Any change to this script remakes the media (a few seconds), so no edit can leave stale files.
media_stamp="$(sha256sum "$HERE/setup.sh" | cut -d" " -f1)"
media_files=(audio/a1.mp3 audio/a4.mp3 covers/c01.jpg covers/c12.webp hls/master.m3u8 shorts/s1.mp4 shorts/s2.mp4)
if ! current media "$media_stamp" "${media_files[@]}"; then
  log "media (covers, audio, HLS, shorts)"
  tmp=$(mktemp -d "$OUT/.media.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
  mkdir -p "$tmp/audio" "$tmp/covers" "$tmp/hls" "$tmp/shorts"

  i=0
  for a in "${AUDIO[@]}"; do
    i=$((i + 1))
    f=${a%%:*} d=${a##*:}
    # Two tones a fifth apart with a slow tremolo: audible, and cheap to encode.
    ff -f lavfi -i "sine=frequency=$f:duration=$d:sample_rate=22050" \
      -f lavfi -i "sine=frequency=$((f * 3 / 2)):duration=$d:sample_rate=22050" \
      -filter_complex "[0][1]amix=inputs=2,tremolo=f=0.5:d=0.6,volume=0.5" \
      -ac 1 -c:a libmp3lame -b:a 32k "$tmp/audio/a$i.mp3"
  done

  # Covers in the three formats the client must draw: JPEG, PNG and WebP, in turn.
  exts=(jpg png webp)
  i=0
  for c in "${COVER_COLOURS[@]}"; do
    i=$((i + 1))
    n=$(printf '%02d' "$i") ext=${exts[$(((i - 1) % 3))]}
    ff -f lavfi -i "gradients=s=300x300:c0=0x${c%%:*}:c1=0x${c##*:}:x0=0:y0=0:x1=300:y1=300:nb_colors=2:d=1" \
      -frames:v 1 "$tmp/covers/c$n.$ext"
  done

  # Music video: one 6 s clip in four renditions (360p, 720p at two rates, 1080p) as fMP4 HLS,
  # segments of 2 s with aligned key frames so that level switches land on segment borders.
  ff -f lavfi -i "testsrc2=s=1920x1080:r=25:d=6" -f lavfi -i "sine=frequency=330:duration=6" \
    -filter_complex "[0:v]split=4[a][b][c][d];[a]scale=640:360[v0];[b]scale=1280:720[v1];[c]scale=1280:720[v2];[d]copy[v3]" \
    -map "[v0]" -map 1:a -map "[v1]" -map 1:a -map "[v2]" -map 1:a -map "[v3]" -map 1:a \
    -c:v libx264 -preset ultrafast -profile:v main -pix_fmt yuv420p -g 50 -keyint_min 50 -sc_threshold 0 \
    -b:v:0 400k -b:v:1 1200k -b:v:2 2500k -b:v:3 4500k \
    -c:a aac -b:a 64k -ac 2 \
    -f hls -hls_time 2 -hls_playlist_type vod -hls_segment_type fmp4 \
    -hls_fmp4_init_filename init.mp4 -hls_segment_filename "$tmp/hls/v%v/seg%d.m4s" \
    -master_pl_name master.m3u8 -var_stream_map "v:0,a:0 v:1,a:1 v:2,a:2 v:3,a:3" \
    "$tmp/hls/v%v/index.m3u8"

  # Short videos: vertical 360 x 640, 5 s, H.264/AAC MP4 with the index at the front.
  i=0
  for src in "testsrc2=s=360x640:r=25:d=5" "mandelbrot=s=360x640:r=25"; do
    i=$((i + 1))
    ff -f lavfi -i "$src" -f lavfi -i "sine=frequency=$((300 + i * 100)):duration=5" -t 5 \
      -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 500k -c:a aac -b:a 64k \
      -movflags +faststart "$tmp/shorts/s$i.mp4"
  done

  rm -rf "$OUT/audio" "$OUT/covers" "$OUT/hls" "$OUT/shorts"
  mv "$tmp/audio" "$tmp/covers" "$tmp/hls" "$tmp/shorts" "$OUT/"
  rm -rf "$tmp"
  mark media "$media_stamp"
fi
