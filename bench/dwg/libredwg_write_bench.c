/* libredwg_write_bench COUNT [OUT.dwg]: the same mix of entities as dwg_write_bench (lines,
 * arcs, circles, texts, 2-D polylines of four vertices, in turn, on the same grid) built
 * in memory with LibreDWG's API, then only dwg_write_file timed. Prints one JSON line:
 * the version written (R13 when LibreDWG can write it, else the one it could), write time
 * (clock and processor), entities per second of the write, peak memory per entity
 * (the process's high-water mark above what it held before the first entity, drawing
 * model included, as dwg_write_bench counts it) and file bytes per entity.
 *
 * The text is "ABCD 12.5": as many bytes as dwg_write_bench's Shift-JIS text, in
 * characters every code page holds (LibreDWG would escape the kanji as \U+XXXX). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <dwg.h>
#include <dwg_api.h>

static long peak_kb (void)
{
  struct rusage u;
  getrusage (RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

static long current_kb (void)
{
  long size = 0, resident = 0;
  FILE *f = fopen ("/proc/self/statm", "r");
  if (f)
    {
      if (fscanf (f, "%ld %ld", &size, &resident) != 2)
        resident = 0;
      fclose (f);
    }
  return resident * (sysconf (_SC_PAGESIZE) / 1024);
}

static double cpu_seconds (void)
{
  struct rusage u;
  getrusage (RUSAGE_SELF, &u);
  return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
         + (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

static double clock_seconds (void)
{
  struct timespec t;
  clock_gettime (CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Builds the mix in a new document of `version`; NULL when LibreDWG refuses an entity. */
static Dwg_Data *build (Dwg_Version_Type version, long count)
{
  Dwg_Data *dwg = dwg_new_Document (version, 0, 0);
  Dwg_Object *ms;
  Dwg_Object_BLOCK_HEADER *hdr;
  long i;
  if (!dwg)
    return NULL;
  /* dwg_add_POLYLINE_2D keeps a pointer into the object array while it adds the
     vertices, and the array moves when it grows: give it its final size first, the way
     LibreDWG grows it (zeroed tail, references marked for resolving again). */
  {
    BITCODE_BL need = dwg->num_objects + (BITCODE_BL)(count / 5 * 10 + 1024);
    if (need > dwg->num_alloced_objects)
      {
        Dwg_Object *grown = (Dwg_Object *)realloc (dwg->object, need * sizeof (Dwg_Object));
        if (!grown)
          return NULL;
        memset (&grown[dwg->num_alloced_objects], 0,
                (need - dwg->num_alloced_objects) * sizeof (Dwg_Object));
        dwg->object = grown;
        dwg->num_alloced_objects = need;
        dwg->dirty_refs = 1;
      }
  }
  ms = dwg_model_space_object (dwg);
  hdr = ms ? ms->tio.object->tio.BLOCK_HEADER : NULL;
  if (!hdr)
    return NULL;
  for (i = 0; i < count; ++i)
    {
      double x = (double)(i % 1000), y = (double)(i / 1000);
      dwg_point_3d p = { x, y, 0 };
      int ok = 1;
      switch (i % 5)
        {
        case 0:
          {
            dwg_point_3d q = { x + 0.5, y + 0.5, 0 };
            ok = dwg_add_LINE (hdr, &p, &q) != NULL;
            break;
          }
        case 1:
          ok = dwg_add_ARC (hdr, &p, 0.25, 0.0, 1.5707963267948966) != NULL;
          break;
        case 2:
          ok = dwg_add_CIRCLE (hdr, &p, 0.2) != NULL;
          break;
        case 3:
          ok = dwg_add_TEXT (hdr, "ABCD 12.5", &p, 0.1) != NULL;
          break;
        default:
          {
            dwg_point_2d pts[4];
            int k;
            for (k = 0; k < 4; ++k)
              {
                pts[k].x = x + 0.1 * k;
                pts[k].y = y + (k & 1) * 0.1;
              }
            ok = dwg_add_POLYLINE_2D (hdr, 4, pts) != NULL;
            break;
          }
        }
      if (!ok)
        {
          fprintf (stderr, "libredwg_write_bench: LibreDWG refused entity %ld\n", i);
          dwg_free (dwg);
          free (dwg);
          return NULL;
        }
    }
  return dwg;
}

/* Builds the drawing in `version` and times its write phase alone; NULL when the
   drawing could not be built. */
static Dwg_Data *timed_write (Dwg_Version_Type version, long count, const char *out, double *t0,
                              double *t1, double *c0, double *c1, int *error)
{
  Dwg_Data *dwg = build (version, count);
  if (!dwg)
    return NULL;
  unlink (out);
  *t0 = clock_seconds ();
  *c0 = cpu_seconds ();
  *error = dwg_write_file (out, dwg);
  *c1 = cpu_seconds ();
  *t1 = clock_seconds ();
  return dwg;
}

int main (int argc, char **argv)
{
  long count;
  const char *out;
  const char *written = "R13";
  long base_kb;
  double t0, t1, c0, c1;
  int error;
  struct stat st;
  Dwg_Data *dwg;

  if (argc < 2)
    {
      fprintf (stderr, "usage: libredwg_write_bench COUNT [OUT.dwg]\n");
      return 2;
    }
  count = atol (argv[1]);
  out = argc > 2 ? argv[2] : "/tmp/libredwg_write_bench.dwg";

  base_kb = current_kb ();
  dwg = timed_write (R_13, count, out, &t0, &t1, &c0, &c1, &error);
  if (dwg && error >= DWG_ERR_CRITICAL)
    {
      /* no R13 from this LibreDWG: the default version of its writer, built anew */
      fprintf (stderr, "libredwg_write_bench: R13 write failed (0x%x); writing R2000\n", error);
      dwg_free (dwg);
      free (dwg);
      written = "R2000";
      dwg = timed_write (R_2000, count, out, &t0, &t1, &c0, &c1, &error);
    }
  if (!dwg)
    return 1;
  if (error >= DWG_ERR_CRITICAL)
    {
      fprintf (stderr, "libredwg_write_bench: dwg_write_file failed (0x%x)\n", error);
      return 1;
    }
  if (stat (out, &st) != 0)
    {
      fprintf (stderr, "libredwg_write_bench: %s was not written\n", out);
      return 1;
    }
  printf ("{\"writer\": \"libredwg\", \"version\": \"%s\", \"error_bits\": %d, "
          "\"entities\": %ld, \"write_s\": %.3f, \"entities_per_s\": %.0f, "
          "\"cpu_write_s\": %.3f, \"entities_per_cpu_s\": %.0f, \"file_bytes\": %.0f, "
          "\"bytes_per_entity\": %.1f, \"peak_bytes_per_entity\": %.1f}\n",
          written, error, count, t1 - t0, (double)count / (t1 - t0), c1 - c0,
          (double)count / (c1 - c0), (double)st.st_size, (double)st.st_size / (double)count,
          (double)(peak_kb () - base_kb) * 1024.0 / (double)count);
  dwg_free (dwg);
  free (dwg);
  return 0;
}
