# Writes a large drawing that exercises every part of the arithmetic and of
# the number conversions: header tables and record coordinates in every
# form the exchange format allows (integers, points at either end,
# exponents down past the smallest float and up past the largest, more
# digits than a float holds, ties between two floats), layer groups and
# text styles switched all the time, old texts of ASCII, two-byte,
# half-width and cut-off characters, broken records, stray CR and LF line
# ends, and a Ctrl-Z before some trailing junk.
#
#   LC_ALL=C awk -v seed=N [-v records=M] -f numbers.awk > jwc_temp.txt
#
# The same seed gives the same bytes with any awk: the random numbers come
# from our own generator (Park and Miller's, exact in awk's doubles), and
# bytes from 0x80 up are written with %c in the C locale.

function rnd(n) {
  state = (state * 48271) % 2147483647
  return state % n
}

function digits(n,   s, i) {
  s = ""
  for (i = 0; i < n; i++) s = s sprintf("%d", rnd(10))
  return s
}

function sign() { return rnd(3) == 0 ? "-" : (rnd(8) == 0 ? "+" : "") }

function number(   f, s) {
  f = rnd(14)
  s = sign()
  if (f < 3) return s digits(1 + rnd(6))
  if (f < 7) return s digits(1 + rnd(5)) "." digits(1 + rnd(9))
  if (f == 7) return s "." digits(1 + rnd(8))
  if (f == 8) return s digits(1 + rnd(4)) "."
  if (f == 9) {
    s = s digits(1 + rnd(3)) "." digits(rnd(6)) (rnd(2) ? "e" : "E")
    return s (rnd(2) ? "-" : (rnd(2) ? "+" : "")) rnd(50)
  }
  if (f == 10) return s digits(10 + rnd(35))
  if (f == 11) return s (16777216 + rnd(16777216))  # 2^24 to 2^25: odd ones tie
  if (f == 12) return s "0.000" digits(12 + rnd(20))
  return s rnd(100) "." digits(2)
}

# A modest positive value for a header table: scales, widths, spacings.
function measure() {
  if (rnd(10) == 0) return number()
  if (rnd(12) == 0) return 0
  return rnd(20) "." digits(rnd(4))
}

function byte(c) { return sprintf("%c", c) }

function sjis(   lead) {
  lead = rnd(2) ? 129 + rnd(31) : 224 + rnd(29)        # 0x81-0x9F, 0xE0-0xFC
  return byte(lead) byte(rnd(2) ? 64 + rnd(63) : 128 + rnd(125))  # 0x40-0x7E, 0x80-0xFC
}

function text(   n, s, i, f) {
  n = rnd(5) == 0 ? rnd(3) : rnd(40)
  s = ""
  for (i = 0; i < n; i++) {
    f = rnd(10)
    if (f < 4) s = s byte(33 + rnd(94))
    else if (f < 7) s = s sjis()
    else if (f == 7) s = s byte(161 + rnd(63))           # half-width katakana
    else if (f == 8) s = s (rnd(2) ? " " : "\t")
    else s = s byte(128 + rnd(128))                      # anything from 0x80 up
  }
  if (rnd(15) == 0) s = s byte(129 + rnd(31))            # a lone lead byte at the end
  return s
}

function eol() {
  if (rnd(40) == 0) return "\n"
  if (rnd(60) == 0) return "\r\r\n"
  return "\r\n"
}

function table(name, n,   s, i) {
  s = name
  for (i = 0; i < n; i++) s = s (rnd(15) == 0 ? "\r\n" : " ") measure()
  return s eol()
}

function record(   f, t, s, i, n) {
  f = rnd(20)
  if (f < 2) return "lg" (rnd(10) == 0 ? substr("0123456789ABCDEFGZx-", 1 + rnd(20), 1) rnd(20) : substr("0123456789abcdefABCDEF", 1 + rnd(22), 1)) eol()
  if (f < 4) return "cn" (rnd(8) == 0 ? number() : 1 + rnd(10)) eol()
  if (f == 4) return "ly" rnd(16) eol()
  if (f == 5) return " " number() " " number() " " number() " " number() eol()
  if (f == 6) return "ci " number() " " number() " " number() eol()
  t = substr("chcvcscrcocpct", 1 + 2 * rnd(7), 2)
  s = t
  n = rnd(25) == 0 ? rnd(4) : 4                          # some records lack numbers
  for (i = 0; i < n; i++) s = s (rnd(30) == 0 ? "\r\n" : " ") number()
  if (rnd(40) == 0) s = s " " substr("1e -. + .e 2E- x", 1 + 3 * rnd(5), 2)
  return s " \"" text() eol()
}

BEGIN {
  state = seed + 0
  if (state < 1 || state > 2147483646) state = 20240
  if (records == "") records = 3000
  printf "generated drawing %d%s", state, "\r\n"
  printf "%s", table("hs", 16)
  printf "%s", table("hcw", 10)
  printf "%s", table("hch", 10)
  printf "%s", table("hcd", 10)
  printf "lg%s\r\nly%d\r\ncn%d\r\n#\r\n", substr("0123456789ABCDEF", 1 + rnd(16), 1), rnd(16), 1 + rnd(10)
  for (r = 0; r < records; r++) printf "%s", record()
  if (rnd(2)) printf "ch 1 2 3 4 \"last, no line end"
  printf "%s", "\032ch 9 9 9 9 \"after the Ctrl-Z\r\n"
}
