#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target: small valid files of the kinds
# the program meets, one folder per target.
# Usage: make-seeds.sh OUTPUT_FOLDER BLANK_TEMPLATE
set -euo pipefail
out=$1
blank=$2
rm -rf "$out"
mkdir -p "$out"/{wave_song,mpeg_song,lyrics,character_copy}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Songs and takes: a short tone in the encodings libsndfile reads in a WAV.
tone() { sox -q -n -r "$1" -c "$2" "${@:3}" synth 0.03 sine 440 vol 0.5; }
wave=$out/wave_song
cp "$blank" "$wave/blank-template.wav"
tone 8000 1 -b 16 -e signed-integer "$wave/pcm16-mono-8k.wav"
tone 11025 2 -b 8 -e unsigned-integer "$wave/pcm8-stereo-11k.wav"
tone 8000 1 -b 24 -e signed-integer "$wave/pcm24-mono-8k.wav"
tone 8000 1 -b 32 -e floating-point "$wave/float32-mono-8k.wav"
tone 8000 1 -e u-law "$wave/ulaw-mono-8k.wav"
tone 8000 1 -e a-law "$wave/alaw-mono-8k.wav"
tone 8000 1 -e ima-adpcm "$wave/ima-adpcm-mono-8k.wav"
tone 8000 1 -e ms-adpcm "$wave/ms-adpcm-mono-8k.wav"
tone 8000 1 -e gsm-full-rate "$wave/gsm-mono-8k.wav"
tone 8000 4 -b 16 -e signed-integer "$wave/extensible-4ch-8k.wav"
tone 44100 1 -b 16 -e signed-integer "$wave/pcm16-mono-44k.wav"

# Songs: MP3s as encoders write them, with and without a length header and tags.
mpeg=$out/mpeg_song
tone 8000 1 -b 16 "$work/tone8k.wav"
tone 22050 2 -b 16 "$work/tone22k.wav"
tone 44100 1 -b 16 "$work/tone44k.wav"
lame --quiet -t -b 8 "$work/tone8k.wav" "$mpeg/mpeg25-cbr-nolengthheader.mp3"
lame --quiet -b 32 "$work/tone22k.wav" "$mpeg/mpeg2-stereo-cbr.mp3"
lame --quiet -V 9 "$work/tone44k.wav" "$mpeg/mpeg1-vbr-xing.mp3"
lame --quiet -b 64 --tt Title --ta Artist --add-id3v2 --id3v2-only "$work/tone44k.wav" \
    "$mpeg/mpeg1-id3v2.mp3"
lame --quiet -b 64 --tt Title --id3v1-only "$work/tone44k.wav" "$mpeg/mpeg1-id3v1.mp3"

# Lyrics: the line ends, end markers and encodings people's files have.
lyrics=$out/lyrics
printf 'First line\r\nSecond line\r\n' >"$lyrics/crlf.txt"
printf 'one\ntwo\n\nthree' >"$lyrics/lf-empty-line-no-final.txt"
printf 'a\rb\nc\r\r\n' >"$lyrics/lone-cr.txt"
printf 'a\nb\n\x1Ac\nd\n' >"$lyrics/end-marker-third-line.txt"
printf 'a\x1Ab\n\x1A' >"$lyrics/end-marker-inside-line.txt"
printf '\xEF\xBB\xBFCaf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve\n\xF0\x9F\x8E\xA4\n' >"$lyrics/utf8-bom.txt"
printf 'Caf\xE9 \x93quoted\x94 \x80\r\n\x81\x8D\n' >"$lyrics/windows-1252.txt"
printf '\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0\n' >"$lyrics/windows-1251.txt"
: >"$lyrics/empty.txt"
head -c 5000 /dev/zero | tr '\0' 'x' >"$lyrics/long-line.txt"
# Timed lyrics: ID tags, several time tags a line, word tags, an offset, a look-alike.
printf '[ti:Song]\r\n[offset:-120]\r\n[00:01.00][00:09.5]la la\r\n[chorus]\r\n[01:02.345]<01:02.345>one <01:03.00>two\r\n' >"$lyrics/timed.lrc"

# Copies: mode byte, template length (two bytes, little endian), template, old target.
copy=$out/character_copy
template_length() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8)))"; }
copy_seed() { # NAME MODE TEMPLATE_FILE OLD_TARGET_BYTES
    { printf "\\x$2"; template_length "$(stat -c %s "$3")"; cat "$3"; printf '%s' "$4"; } >"$copy/$1"
}
printf 'RIFF\x1Aafter the end' >"$work/with-end.bin"
: >"$work/empty.bin"
copy_seed create-blank 00 "$blank" 'old take'
copy_seed open-existing-blank 01 "$blank" 'old take'
copy_seed same-file 02 "$blank" ''
copy_seed create-missing 04 "$blank" ''
copy_seed open-missing 05 "$blank" ''
copy_seed end-marker 00 "$work/with-end.bin" 'old take'
copy_seed empty-template-keeps-target 01 "$work/empty.bin" 'old take'
