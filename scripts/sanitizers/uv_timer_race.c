/* A plain data race with one side in a libuv timer callback, the shape of
 * every engine callback on a loop: the loop's thread writes `counter` from
 * the callback while the main thread writes it too, with no lock. Under
 * ThreadSanitizer with the project's suppressions (scripts/sanitizers/
 * tsan.supp) it must be reported: a suppression that drops it would drop
 * every race of the engine's callbacks.
 *
 * The two writes never happen at the same moment. ThreadSanitizer checks
 * an access against the recorded ones and then records it, not as one
 * step: two accesses on two processors within the same few microseconds
 * can each miss the other, and no report comes (seen about once in fifty
 * runs on a loaded machine, where the main thread, held up after creating
 * the loop's thread, ran its write just as the timer fired). So the
 * callback writes only once the main thread has written, which it learns
 * from a relaxed atomic flag: ThreadSanitizer takes a relaxed load for no
 * ordering, so the writes stay unordered for it and the race is always
 * there to report. */
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <uv.h>

/* Apart, so that their accesses share no shadow cells. */
static _Alignas(64) int counter;
static _Alignas(64) atomic_int main_wrote;

static void on_timer(uv_timer_t* timer) {
  /* Not yet: the timer repeats. */
  if (!atomic_load_explicit(&main_wrote, memory_order_relaxed)) return;
  counter++; /* the race: unordered with main's write */
  uv_close((uv_handle_t*)timer, NULL);
}

static void* run_loop(void* arg) {
  uv_loop_t* loop = arg;
  uv_timer_t timer;
  uv_timer_init(loop, &timer);
  uv_timer_start(&timer, on_timer, 1, 1);
  uv_run(loop, UV_RUN_DEFAULT);
  return NULL;
}

int main(void) {
  uv_loop_t loop;
  pthread_t thread;
  if (uv_loop_init(&loop) != 0) return 2;
  if (pthread_create(&thread, NULL, run_loop, &loop) != 0) return 2;
  counter++; /* the other side */
  atomic_store_explicit(&main_wrote, 1, memory_order_relaxed);
  pthread_join(thread, NULL);
  uv_loop_close(&loop);
  printf("counter %d\n", counter);
  return 0;
}
