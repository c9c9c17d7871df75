/* convert-picture: a picture of an author's own as the bitmap a gauge module carries.
 *
 *   convert-picture IN OUT.bmp        writes OUT.bmp made from IN
 *   convert-picture --check IN BMP    status 0 when BMP is what IN makes, else says so, status 1
 *
 * IN is a PNG, or a BMP of any depth and compression. OUT is what the panel system reads: an
 * 8-bit BMP, uncompressed, rows bottom-up, a palette of 256 entries, pure black (0, 0, 0) the
 * transparent colour. So:
 *  - a pixel whose alpha is below 128 becomes pure black, palette entry 0; the rest are opaque;
 *  - an opaque pure-black pixel would vanish: it becomes (8, 8, 8), and the tool says how many;
 *  - up to 255 colours beside the transparent black are kept exactly; a picture of more is
 *    quantised to 255 by libimagequant, and the tool says so.
 * The same picture gives the same bytes on every machine, so that the build can hold a committed
 * bitmap to its source picture: the palette is sorted, each pixel takes its nearest entry with no
 * dithering, and libimagequant runs on one thread (its sums, split among threads, round
 * differently with another number of them).
 *
 * A native program: libimagequant has no Windows build to link into panelhost. */
#include <dlfcn.h>
#include <libimagequant.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#define STBI_NO_STDIO
#include <stb/stb_image.h> /* its code is in stb_image.c */

enum { transparent_below = 128, largest_side = 8192, kept_colours = 255 };
static const uint32_t stand_in_for_black = 0x080808; /* (8, 8, 8) */

static void fail(const char *file, const char *what) {
  fprintf(stderr, "convert-picture: %s: %s\n", file, what);
  exit(1);
}

static void *room(size_t n) {
  void *p = calloc(n ? n : 1, 1);
  if (!p) fail("convert-picture", "out of memory");
  return p;
}

static unsigned le16(const unsigned char *p) { return p[0] | (unsigned)p[1] << 8; }
static uint32_t le32(const unsigned char *p) { return le16(p) | (uint32_t)le16(p + 2) << 16; }

static unsigned char *read_file(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  if (!f) fail(path, "cannot be read");
  size_t capacity = 1 << 16, n = 0;
  unsigned char *bytes = room(capacity);
  for (size_t got; (got = fread(bytes + n, 1, capacity - n, f)) > 0;) {
    n += got;
    if (n == capacity && !(bytes = realloc(bytes, capacity *= 2))) fail(path, "out of memory");
  }
  if (ferror(f)) fail(path, "cannot be read");
  fclose(f);
  *size = n;
  return bytes;
}

/* A picture: its pixels top row first, 4 bytes each (red, green, blue, alpha). */
struct picture {
  int width, height;
  unsigned char *rgba;
};

struct runs {
  struct picture picture;
  const unsigned char *palette; /* 4 bytes an entry: blue, green, red, unused */
  size_t colours;
  const char *path;
};

/* Pixel x of row y counted from the bottom, as the runs go; beyond the width it is dropped. */
static void put(struct runs *r, int x, int y, unsigned index) {
  if (index >= r->colours) fail(r->path, "names a palette entry it does not have");
  if (x >= r->picture.width || y >= r->picture.height) return;
  unsigned char *p = r->picture.rgba + 4 * ((size_t)(r->picture.height - 1 - y) * r->picture.width + x);
  const unsigned char *c = r->palette + 4 * index;
  p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 255;
}

/* A BMP of 8 or 4 bits a pixel compressed in runs (BI_RLE8, BI_RLE4), which stb_image does not
 * read. Pixels the runs skip (a delta, a line or the bitmap ended early) stay transparent. */
static struct picture read_run_bmp(const unsigned char *b, size_t size, const char *path) {
  uint32_t offset = le32(b + 10), header = le32(b + 14), used = le32(b + 46);
  int32_t width = (int32_t)le32(b + 18), height = (int32_t)le32(b + 22);
  unsigned bits = le16(b + 28);
  if (header < 40 || header > size || bits != (le32(b + 30) == 1 ? 8u : 4u))
    fail(path, "is a run-compressed BMP with a header it cannot have");
  if (width < 1 || height < 1 || width > largest_side || height > largest_side)
    fail(path, "is a BMP whose size is not 1 to 8192 pixels a side, rows bottom-up");
  struct runs r = {{width, height, room((size_t)width * height * 4)}, b + 14 + header, used ? used : 1u << bits, path};
  if (r.colours > 1u << bits || 14 + header + 4 * r.colours > size || offset > size)
    fail(path, "is a BMP whose palette or pixels lie outside the file");
  const unsigned char *s = b + offset, *end = b + size;
  int x = 0, y = 0;
  while (end - s >= 2 && y < height) {
    unsigned n = s[0], v = s[1];
    s += 2;
    if (n > 0) { /* a run: n pixels of one index, or of two nibbles in turn */
      for (unsigned i = 0; i < n; ++i) put(&r, x++, y, bits == 8 ? v : i & 1 ? v & 15 : v >> 4);
    } else if (v == 0) { /* end of the line */
      x = 0, ++y;
    } else if (v == 1) { /* end of the bitmap */
      break;
    } else if (v == 2) { /* a move right and up */
      if (end - s < 2) break;
      x += s[0], y += s[1], s += 2;
    } else { /* v pixels as they are, padded to a 16-bit word */
      size_t bytes = bits == 8 ? v : (v + 1) / 2;
      if ((size_t)(end - s) < bytes) fail(path, "is a run-compressed BMP cut short");
      for (unsigned i = 0; i < v; ++i) put(&r, x++, y, bits == 8 ? s[i] : i & 1 ? s[i / 2] & 15 : s[i / 2] >> 4);
      s += bytes + (bytes & 1);
    }
  }
  return r.picture;
}

static struct picture read_picture(const char *path) {
  size_t size;
  unsigned char *bytes = read_file(path, &size);
  struct picture p = {0, 0, NULL};
  if (size >= 54 && bytes[0] == 'B' && bytes[1] == 'M' && (le32(bytes + 30) == 1 || le32(bytes + 30) == 2)) {
    p = read_run_bmp(bytes, size, path);
  } else {
    int channels;
    p.rgba = stbi_load_from_memory(bytes, (int)(size > 0x7FFFFFFF ? 0x7FFFFFFF : size), &p.width, &p.height, &channels, 4);
    if (!p.rgba) {
      char why[200];
      snprintf(why, sizeof why, "is not a PNG or BMP picture it can read (%s)", stbi_failure_reason());
      fail(path, why);
    }
  }
  free(bytes);
  return p;
}

/* What the rules did to a picture. */
struct changes {
  size_t transparent, partly_transparent, made_transparent, darkened;
};

/* The transparency and black rules, in place; every pixel then has alpha 0 or 255. */
static struct changes apply_rules(struct picture *p) {
  struct changes c = {0, 0, 0, 0};
  for (size_t i = 0, n = (size_t)p->width * p->height; i < n; ++i) {
    unsigned char *px = p->rgba + 4 * i;
    c.partly_transparent += px[3] > 0 && px[3] < 255;
    if (px[3] < transparent_below) {
      c.made_transparent += px[3] > 0;
      ++c.transparent;
      memset(px, 0, 4);
      continue;
    }
    px[3] = 255;
    if (px[0] == 0 && px[1] == 0 && px[2] == 0) {
      px[0] = px[1] = px[2] = stand_in_for_black & 0xFF;
      ++c.darkened;
    }
  }
  return c;
}

static uint32_t packed(const unsigned char *px) { return (uint32_t)px[0] << 16 | (uint32_t)px[1] << 8 | px[2]; }

static int ascending(const void *a, const void *b) {
  uint32_t x = *(const uint32_t *)a, y = *(const uint32_t *)b;
  return (x > y) - (x < y);
}

/* Sorts colours and drops repeats; their number. */
static size_t sort_unique(uint32_t *colours, size_t n) {
  qsort(colours, n, sizeof *colours, ascending);
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (kept == 0 || colours[i] != colours[kept - 1]) colours[kept++] = colours[i];
  return kept;
}

/* The palette: entry 0 the transparent black, then `count` opaque colours, sorted, none black. */
struct palette {
  uint32_t entry[256];
  size_t count;
};

/* At most 255 opaque colours from libimagequant, which sees the transparent pixels as such. */
static struct palette quantised(struct picture *p, const char *path) {
  void (*set_threads)(int) = (void (*)(int))dlsym(RTLD_DEFAULT, "omp_set_num_threads");
  if (set_threads) set_threads(1);
  liq_attr *options = liq_attr_create();
  liq_image *image = options ? liq_image_create_rgba(options, p->rgba, p->width, p->height, 0) : NULL;
  liq_result *result = NULL;
  if (!image) fail(path, "cannot be handed to libimagequant");
  liq_set_max_colors(options, kept_colours + 1); /* room for its transparent entry */
  if (liq_image_quantize(image, options, &result) != LIQ_OK) fail(path, "cannot be quantised by libimagequant");
  const liq_palette *found = liq_get_palette(result);
  struct palette pal = {{0}, 0};
  for (unsigned i = 0; i < found->count && pal.count < kept_colours; ++i) {
    const liq_color *c = &found->entries[i];
    if (c->a < transparent_below) continue;
    uint32_t colour = (uint32_t)c->r << 16 | (uint32_t)c->g << 8 | c->b;
    pal.entry[1 + pal.count++] = colour ? colour : stand_in_for_black;
  }
  pal.count = sort_unique(pal.entry + 1, pal.count);
  liq_result_destroy(result), liq_image_destroy(image), liq_attr_destroy(options);
  return pal;
}

/* The nearest palette entry to an opaque colour (the lowest of equals). */
static uint8_t nearest(const struct palette *pal, uint32_t colour) {
  int r = colour >> 16, g = colour >> 8 & 0xFF, b = colour & 0xFF;
  size_t best = 1;
  long best_distance = -1;
  for (size_t i = 1; i <= pal->count; ++i) {
    uint32_t e = pal->entry[i];
    long dr = (long)(e >> 16) - r, dg = (long)(e >> 8 & 0xFF) - g, db = (long)(e & 0xFF) - b;
    long d = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || d < best_distance) best = i, best_distance = d;
    if (d == 0) break;
  }
  return (uint8_t)best;
}

/* A BMP as the panel system reads it, as tools/art writes its own: 54 bytes of headers, 256
 * palette entries, rows bottom-up padded to 4 bytes. */
static unsigned char *bmp_bytes(const struct palette *pal, const uint8_t *index, int width, int height, size_t *size) {
  const uint32_t stride = ((uint32_t)width + 3) & ~3u, pixels_at = 14 + 40 + 256 * 4, image = stride * (uint32_t)height;
  unsigned char *out = room(pixels_at + image), *o = out;
#define U16(v) (o[0] = (unsigned char)(v), o[1] = (unsigned char)((v) >> 8), o += 2)
#define U32(v) (U16((v) & 0xFFFF), U16((uint32_t)(v) >> 16))
  *o++ = 'B', *o++ = 'M';
  U32(pixels_at + image), U32(0), U32(pixels_at);
  U32(40), U32(width), U32(height), U16(1), U16(8); /* BITMAPINFOHEADER: bottom-up, 8 bits a pixel */
  U32(0), U32(image), U32(2835), U32(2835);          /* BI_RGB (uncompressed), 72 dpi */
  U32(256), U32(0);                                  /* colours used, colours important: all */
#undef U32
#undef U16
  for (int i = 0; i < 256; ++i) {
    uint32_t c = pal->entry[i];
    *o++ = c & 0xFF, *o++ = c >> 8 & 0xFF, *o++ = c >> 16 & 0xFF, *o++ = 0;
  }
  for (int y = height - 1; y >= 0; --y, o += stride) memcpy(o, index + (size_t)y * width, (size_t)width);
  *size = pixels_at + image;
  return out;
}

/* What a converted bitmap holds. */
struct summary {
  int width, height;
  size_t colours, transparent;
};

/* The converted bitmap's bytes; what the rules changed is said on standard output unless `quiet`. */
static unsigned char *convert(const char *path, int quiet, size_t *size, struct summary *summary) {
  struct picture p = read_picture(path);
  struct changes changed = apply_rules(&p);
  size_t n = (size_t)p.width * p.height, opaque = 0;
  uint32_t *colours = room(n * sizeof *colours);
  for (size_t i = 0; i < n; ++i)
    if (p.rgba[4 * i + 3]) colours[opaque++] = packed(p.rgba + 4 * i);
  size_t distinct = sort_unique(colours, opaque);
  struct palette pal = {{0}, 0};
  if (distinct <= kept_colours) {
    memcpy(pal.entry + 1, colours, distinct * sizeof *colours);
    pal.count = distinct;
  } else {
    pal = quantised(&p, path);
  }
  uint8_t *answer = room(distinct), *index = room(n); /* each distinct colour's entry */
  for (size_t i = 0; i < distinct; ++i) answer[i] = nearest(&pal, colours[i]);
  for (size_t i = 0; i < n; ++i) {
    if (!p.rgba[4 * i + 3]) continue;
    uint32_t c = packed(p.rgba + 4 * i);
    index[i] = answer[(const uint32_t *)bsearch(&c, colours, distinct, sizeof c, ascending) - colours];
  }
  if (!quiet) {
    if (changed.partly_transparent)
      printf("convert-picture: %s: %zu partly transparent pixels: %zu made transparent (alpha below 128), %zu opaque\n",
             path, changed.partly_transparent, changed.made_transparent, changed.partly_transparent - changed.made_transparent);
    if (changed.darkened)
      printf("convert-picture: %s: %zu opaque pure-black pixels made (8, 8, 8): pure black is the transparent colour\n",
             path, changed.darkened);
    if (distinct > kept_colours)
      printf("convert-picture: %s: %zu colours, more than the 255 a palette holds beside the transparent black: "
             "quantised to %zu by libimagequant\n", path, distinct, pal.count);
  }
  unsigned char *bytes = bmp_bytes(&pal, index, p.width, p.height, size);
  *summary = (struct summary){p.width, p.height, pal.count, changed.transparent};
  free(index), free(answer), free(colours), free(p.rgba); /* stb_image allocates with malloc */
  return bytes;
}

/* Writes the bitmap beside its place, then puts it there: a failure leaves the old file whole. */
static void write_bitmap(const char *path, const unsigned char *bytes, size_t size) {
  size_t length = strlen(path);
  char *temporary = room(length + 8);
  memcpy(temporary, path, length);
  memcpy(temporary + length, ".XXXXXX", 8);
  int fd = mkstemp(temporary);
  if (fd < 0) fail(path, "cannot be written (its folder does not take a new file)");
  mode_t mask = umask(0);
  umask(mask);
  FILE *f = fdopen(fd, "wb");
  int ok = f && fchmod(fd, 0666 & ~mask) == 0 && fwrite(bytes, 1, size, f) == size;
  ok = (f ? fclose(f) == 0 : close(fd) == 0) && ok;
  if (!ok || rename(temporary, path) != 0) {
    unlink(temporary);
    fail(path, "cannot be written");
  }
  free(temporary);
}

static int usage(FILE *to, int status) {
  fprintf(to, "usage: convert-picture IN OUT.bmp\n"
              "       convert-picture --check IN BMP\n"
              "Makes IN (a PNG, or a BMP of any depth and compression) into the bitmap a gauge module\n"
              "carries: 8 bits a pixel, uncompressed, 256 palette entries, pure black the transparent\n"
              "colour. Alpha below 128 becomes pure black; opaque pure black becomes (8, 8, 8); more\n"
              "than 255 colours are quantised to 255. --check says whether BMP is what IN makes.\n");
  return status;
}

int main(int argc, char **argv) {
  if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) return usage(stdout, 0);
  int check = argc == 4 && !strcmp(argv[1], "--check");
  if (argc != 3 && !check) return usage(stderr, 2);
  const char *in = argv[1 + check], *out = argv[2 + check];
  size_t length = strlen(out), size;
  if (!check && (length < 4 || strcasecmp(out + length - 4, ".bmp") != 0)) {
    fprintf(stderr, "convert-picture: %s: the bitmap to write must be named .bmp\n", out);
    return 2;
  }
  struct summary made;
  unsigned char *bytes = convert(in, check, &size, &made);
  if (!check) {
    write_bitmap(out, bytes, size);
    printf("convert-picture: wrote %s: %d x %d, 8 bits a pixel, uncompressed, 256 palette entries: %zu colours, "
           "and pure black for %zu transparent pixels\n", out, made.width, made.height, made.colours, made.transparent);
    return 0;
  }
  size_t committed_size;
  unsigned char *committed = read_file(out, &committed_size);
  if (committed_size == size && memcmp(committed, bytes, size) == 0) return 0;
  fprintf(stderr, "convert-picture: %s no longer matches its source picture %s; make it again: scripts/convert-picture %s %s\n",
          out, in, in, out);
  return 1;
}
