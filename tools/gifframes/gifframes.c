/* gifframes: an animated GIF from panelhost's animation frames.
 *
 *   gifframes FRAMES GIF [DELAY]
 *
 * FRAMES is what `panelhost scenario --animation FRAMES` writes: the line
 * "panelhost-frames 1 WIDTH HEIGHT", then for each frame the line "frame X Y W H" and the
 * W x H pixels of the rectangle that changed since the frame before, 4 bytes each (red, green,
 * blue, alpha), row by row; the first frame's rectangle is the whole picture. Each frame of
 * the GIF is that rectangle alone, its pixels that are the same as in the frame before left
 * transparent. One palette of 128 colours for the whole animation, made by libimagequant from
 * every pixel that any frame changes (the panel's colours hardly change from frame to frame),
 * each pixel mapped to its nearest colour without dithering; each frame shows DELAY hundredths
 * of a second (default 11); the GIF loops forever.
 *
 * A native program: giflib and libimagequant (Debian's) have no Windows build to link into
 * panelhost. */
#include <fcntl.h>
#include <gif_lib.h>
#include <libimagequant.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void fail(const char *what, const char *file) {
  fprintf(stderr, "gifframes: %s: %s\n", file, what);
  exit(1);
}

static void *room(size_t n) {
  void *p = calloc(n ? n : 1, 1);
  if (!p) fail("out of memory", "gifframes");
  return p;
}

/* A frame: its rectangle, and its pixels with those unchanged since the frame before made
 * transparent (alpha 0), the others opaque. */
struct frame {
  int x, y, w, h;
  unsigned char *pixels;
};

/* The palette entry nearest to an opaque pixel (squared distance), the transparent one for a
 * transparent pixel. Answers are kept in a table by colour, as the frames repeat their colours:
 * several times faster here than libimagequant's own remapping. */
static unsigned char nearest(const liq_palette *palette, const unsigned char *p, int transparent) {
  enum { kept = 1 << 16 };
  static unsigned keys[kept];
  static unsigned char answers[kept];
  if (p[3] == 0) return (unsigned char)transparent;
  unsigned key = (unsigned)p[0] << 16 | (unsigned)p[1] << 8 | p[2] | 1u << 24;
  unsigned slot = (key * 2654435761u) >> 16;
  if (keys[slot] == key) return answers[slot];
  int best = 0;
  long best_distance = -1;
  for (int i = 0; i < (int)palette->count; ++i) {
    const liq_color *c = &palette->entries[i];
    if (c->a == 0) continue;
    long dr = c->r - p[0], dg = c->g - p[1], db = c->b - p[2], d = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || d < best_distance) best = i, best_distance = d;
  }
  keys[slot] = key, answers[slot] = (unsigned char)best;
  return (unsigned char)best;
}

/* The animation as read: the picture's size and every frame. */
struct animation {
  int width, height;
  struct frame *frames;
  size_t count, capacity;
};

static void add_frame(struct animation *a, struct frame f) {
  if (a->count == a->capacity) {
    a->capacity = a->capacity ? 2 * a->capacity : 64;
    a->frames = realloc(a->frames, a->capacity * sizeof *a->frames);
    if (!a->frames) fail("out of memory", "gifframes");
  }
  a->frames[a->count++] = f;
}

/* A frame's pixels put on the picture the frames before left (`shown`), each one marked
 * transparent where it is the same as before, opaque where it changed; every pixel of the first
 * frame is a change. */
static void mark_changes(struct frame *f, unsigned char *shown, int width, int first) {
  size_t n = (size_t)f->w * f->h;
  for (size_t i = 0; i < n; ++i) {
    unsigned char *p = f->pixels + 4 * i, *s = shown + 4 * (((size_t)f->y + i / f->w) * width + f->x + i % f->w);
    int same = !first && memcmp(p, s, 4) == 0;
    memcpy(s, p, 4);
    p[3] = same ? 0 : 255;
  }
}

/* Every frame of the file `name`, what each one changed added to the palette's histogram. */
static struct animation read_frames(const char *name, liq_attr *options, liq_histogram *histogram) {
  FILE *in = fopen(name, "rb");
  if (!in) fail("cannot be read", name);
  struct animation a = {0};
  int version;
  if (fscanf(in, "panelhost-frames %d %d %d", &version, &a.width, &a.height) != 3 || fgetc(in) != '\n' ||
      version != 1 || a.width < 1 || a.height < 1 || a.width > 16384 || a.height > 16384)
    fail("is not a panelhost frames file", name);
  unsigned char *shown = room((size_t)a.width * a.height * 4); /* the picture as the frames leave it */
  struct frame f;
  while (fscanf(in, " frame %d %d %d %d", &f.x, &f.y, &f.w, &f.h) == 4) {
    if (fgetc(in) != '\n' || f.x < 0 || f.y < 0 || f.w < 1 || f.h < 1 || f.x > a.width - f.w || f.y > a.height - f.h)
      fail("holds a frame outside the picture", name);
    size_t n = (size_t)f.w * f.h;
    f.pixels = room(n * 4);
    if (fread(f.pixels, 4, n, in) != n) fail("ends inside a frame", name);
    mark_changes(&f, shown, a.width, a.count == 0);
    liq_image *image = liq_image_create_rgba(options, f.pixels, f.w, f.h, 0);
    if (!image || liq_histogram_add_image(histogram, options, image) != LIQ_OK) fail("cannot count a frame's colours", name);
    liq_image_destroy(image);
    add_frame(&a, f);
  }
  if (!feof(in) && fgetc(in) != EOF) fail("holds something that is not a frame", name);
  if (a.count == 0) fail("holds no frame", name);
  fclose(in);
  free(shown);
  return a;
}

/* The GIF's colour map from the palette, padded to a power of two with opaque black; the index of
 * its transparent entry in `transparent`. */
static ColorMapObject *colour_map(const liq_palette *palette, int *transparent, const char *name) {
  int colours = (int)palette->count, size = 2;
  while (size < colours) size *= 2;
  ColorMapObject *map = GifMakeMapObject(size, NULL);
  if (!map) fail("out of memory", name);
  *transparent = -1;
  for (int i = 0; i < size; ++i) {
    liq_color c = i < colours ? palette->entries[i] : (liq_color){0, 0, 0, 255};
    if (c.a == 0) *transparent = i;
    map->Colors[i] = (GifColorType){c.r, c.g, c.b};
  }
  return map;
}

/* The GIF file `name` begun: its screen of that size and colour map, looping forever. */
static GifFileType *begin_gif(const char *name, int width, int height, ColorMapObject *map) {
  int error = 0;
  /* Opened here, not by giflib, which would give the file no read access for others. */
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) fail("cannot be written", name);
  GifFileType *gif = EGifOpenFileHandle(fd, &error);
  if (!gif) fail(GifErrorString(error), name);
  EGifSetGifVersion(gif, true);
  if (EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_ERROR) fail(GifErrorString(gif->Error), name);
  /* Loop forever: the application extension browsers look for. */
  if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
      EGifPutExtensionBlock(gif, 3, "\x01\x00\x00") == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR)
    fail(GifErrorString(gif->Error), name);
  return gif;
}

/* One frame of the GIF: its rectangle, its pixels in the palette's colours, shown `delay`
 * hundredths of a second. */
static void put_frame(GifFileType *gif, const struct frame *f, const liq_palette *palette, int transparent,
                      int delay, const char *name) {
  size_t n = (size_t)f->w * f->h;
  unsigned char *line = room(n);
  for (size_t i = 0; i < n; ++i) line[i] = nearest(palette, f->pixels + 4 * i, transparent);
  GraphicsControlBlock control = {DISPOSAL_UNSPECIFIED, false, delay, transparent};
  GifByteType extension[4];
  size_t length = EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, (int)length, extension) == GIF_ERROR ||
      EGifPutImageDesc(gif, f->x, f->y, f->w, f->h, false, NULL) == GIF_ERROR ||
      EGifPutLine(gif, line, (int)n) == GIF_ERROR)
    fail(GifErrorString(gif->Error), name);
  free(line);
}

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: gifframes FRAMES GIF [DELAY]\n");
    return 2;
  }
  const char *in_name = argv[1], *out_name = argv[2];
  int delay = argc > 3 ? atoi(argv[3]) : 11;
  if (delay < 0 || delay > 65535) fail("the delay must be 0 to 65535 hundredths of a second", argv[3]);

  liq_attr *options = liq_attr_create();
  liq_histogram *histogram = options ? liq_histogram_create(options) : NULL;
  if (!histogram) fail("out of memory", "gifframes");
  /* Fastest; 128 colours: as good to the eye as 256 here, and the frames compress better. */
  liq_set_speed(options, 10);
  liq_set_max_colors(options, 128);
  struct animation a = read_frames(in_name, options, histogram);

  /* The palette, its last entry the transparent one. */
  liq_set_last_index_transparent(options, 1);
  liq_histogram_add_fixed_color(histogram, (liq_color){0, 0, 0, 0}, 0);
  liq_result *result = NULL;
  if (liq_histogram_quantize(histogram, options, &result) != LIQ_OK) fail("cannot reduce the colours", in_name);
  liq_set_dithering_level(result, 0);
  const liq_palette *palette = liq_get_palette(result);
  int transparent;
  ColorMapObject *map = colour_map(palette, &transparent, out_name);

  GifFileType *gif = begin_gif(out_name, a.width, a.height, map);
  for (size_t k = 0; k < a.count; ++k) {
    put_frame(gif, &a.frames[k], palette, transparent, delay, out_name);
    free(a.frames[k].pixels);
  }
  int error = 0;
  if (EGifCloseFile(gif, &error) == GIF_ERROR) fail(GifErrorString(error), out_name);
  GifFreeMapObject(map);
  liq_result_destroy(result), liq_histogram_destroy(histogram), liq_attr_destroy(options);
  free(a.frames);
  return 0;
}
