/* gifframes: an animated GIF from panelhost's animation frames.
 *
 *   gifframes FRAMES GIF [DELAY]
 *
 * FRAMES is what `panelhost scenario --animation FRAMES` writes: the line
 * "panelhost-frames 1 WIDTH HEIGHT", then for each frame the line "frame X Y W H" and the
 * W x H pixels of the rectangle that changed since the frame before, 4 bytes each (red, green,
 * blue, alpha), row by row; the first frame's rectangle is the whole picture. Each frame of
 * the GIF is that rectangle alone: its pixels that are the same as in the frame before are
 * left transparent, the others get the rectangle's own palette (giflib's median cut), and the
 * frame shows DELAY hundredths of a second (default 11). The GIF loops forever.
 *
 * A native program: giflib (Debian's libgif) has no Windows build to link into panelhost. */
#include <fcntl.h>
#include <gif_lib.h>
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

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: gifframes FRAMES GIF [DELAY]\n");
    return 2;
  }
  const char *in_name = argv[1], *out_name = argv[2];
  int delay = argc > 3 ? atoi(argv[3]) : 11;
  if (delay < 0 || delay > 65535) fail("the delay must be 0 to 65535 hundredths of a second", argv[3]);
  FILE *in = fopen(in_name, "rb");
  if (!in) fail("cannot be read", in_name);
  int width, height, version;
  if (fscanf(in, "panelhost-frames %d %d %d", &version, &width, &height) != 3 || fgetc(in) != '\n' || version != 1 ||
      width < 1 || height < 1 || width > 16384 || height > 16384)
    fail("is not a panelhost frames file", in_name);

  int error = 0;
  /* Opened here, not by giflib, which would give the file no read access for others. */
  int fd = open(out_name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) fail("cannot be written", out_name);
  GifFileType *gif = EGifOpenFileHandle(fd, &error);
  if (!gif) fail(GifErrorString(error), out_name);
  EGifSetGifVersion(gif, true);
  if (EGifPutScreenDesc(gif, width, height, 8, 0, NULL) == GIF_ERROR) fail(GifErrorString(gif->Error), out_name);
  /* Loop forever: the application extension browsers look for. */
  if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
      EGifPutExtensionBlock(gif, 3, "\x01\x00\x00") == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR)
    fail(GifErrorString(gif->Error), out_name);

  unsigned char *shown = room((size_t)width * height * 4); /* the picture as the frames leave it */
  int frames = 0, x, y, w, h;
  while (fscanf(in, " frame %d %d %d %d", &x, &y, &w, &h) == 4) {
    if (fgetc(in) != '\n' || x < 0 || y < 0 || w < 1 || h < 1 || x > width - w || y > height - h)
      fail("holds a frame outside the picture", in_name);
    size_t n = (size_t)w * h;
    unsigned char *pixels = room(n * 4);
    if (fread(pixels, 4, n, in) != n) fail("ends inside a frame", in_name);
    /* The pixels that changed, apart, for the median cut. */
    GifByteType *r = room(n), *g = room(n), *b = room(n), *index = room(n), *line = room(n);
    size_t changed = 0;
    for (size_t i = 0; i < n; ++i) {
      unsigned char *p = pixels + 4 * i, *s = shown + 4 * (((size_t)y + i / w) * width + x + i % w);
      int same = frames > 0 && memcmp(p, s, 4) == 0;
      line[i] = same ? 0 : 1;
      if (!same) r[changed] = p[0], g[changed] = p[1], b[changed] = p[2], ++changed;
      memcpy(s, p, 4);
    }
    GifColorType colours[256];
    int count = 255; /* one entry left for the transparent index */
    if (changed && GifQuantizeBuffer((unsigned)changed, 1, &count, r, g, b, index, colours) == GIF_ERROR)
      fail("cannot reduce a frame's colours", in_name);
    if (!changed) count = 0;
    int transparent = count, size = 2;
    while (size < count + 1) size *= 2;
    for (size_t i = 0, k = 0; i < n; ++i) line[i] = line[i] ? index[k++] : (GifByteType)transparent;

    GraphicsControlBlock control = {DISPOSAL_UNSPECIFIED, false, delay, transparent};
    GifByteType extension[4];
    size_t length = EGifGCBToExtension(&control, extension);
    ColorMapObject *map = GifMakeMapObject(size, NULL);
    if (!map) fail("out of memory", out_name);
    for (int i = 0; i < size; ++i) map->Colors[i] = i < count ? colours[i] : (GifColorType){0, 0, 0};
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, (int)length, extension) == GIF_ERROR ||
        EGifPutImageDesc(gif, x, y, w, h, false, map) == GIF_ERROR || EGifPutLine(gif, line, (int)n) == GIF_ERROR)
      fail(GifErrorString(gif->Error), out_name);
    GifFreeMapObject(map);
    free(pixels), free(r), free(g), free(b), free(index), free(line);
    ++frames;
  }
  if (!feof(in) && fgetc(in) != EOF) fail("holds something that is not a frame", in_name);
  if (frames == 0) fail("holds no frame", in_name);
  if (EGifCloseFile(gif, &error) == GIF_ERROR) fail(GifErrorString(error), out_name);
  fclose(in);
  free(shown);
  return 0;
}
