// libgnutls against itself at exit, with nothing of ours involved: a thread draws random bytes while
// main returns, and the library's own destructor frees the thread's generator state under it. Under
// ThreadSanitizer this reports two races whose only frames are libgnutls's (see cmake/tsan-gst.supp):
//   gcc -g -fsanitize=thread -o /tmp/gnutls-exit cmake/tsan-repro/gnutls-exit.c && /tmp/gnutls-exit
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

typedef int (*rnd_fn)(int level, void* data, size_t len);
static rnd_fn rnd;

static void* user(void* arg) {
  (void)arg;
  unsigned char buf[64];
  for (;;) rnd(1 /* GNUTLS_RND_RANDOM */, buf, sizeof buf);
  return NULL;
}

int main(void) {
  void* lib = dlopen("libgnutls.so.30", RTLD_NOW);
  if (!lib) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  rnd = (rnd_fn)dlsym(lib, "gnutls_rnd");
  pthread_t t;
  pthread_create(&t, NULL, user, NULL);
  usleep(200 * 1000);
  return 0;  // exit runs the library's destructor while the thread is inside it
}
