/* A plain data race with one side in a libuv timer callback, the shape of
 * every engine callback on a loop: the loop's thread writes `counter` from
 * the callback while the main thread writes it too, with no lock. Under
 * ThreadSanitizer with the project's suppressions (scripts/sanitizers/
 * tsan.supp) it must be reported: a suppression that drops it would drop
 * every race of the engine's callbacks. */
#include <pthread.h>
#include <stdio.h>
#include <uv.h>

static int counter;

static void on_timer(uv_timer_t* timer) {
  counter++; /* the race: unordered with main's write */
  uv_close((uv_handle_t*)timer, NULL);
}

static void* run_loop(void* arg) {
  uv_loop_t* loop = arg;
  uv_timer_t timer;
  uv_timer_init(loop, &timer);
  uv_timer_start(&timer, on_timer, 10, 0);
  uv_run(loop, UV_RUN_DEFAULT);
  return NULL;
}

int main(void) {
  uv_loop_t loop;
  pthread_t thread;
  if (uv_loop_init(&loop) != 0) return 2;
  if (pthread_create(&thread, NULL, run_loop, &loop) != 0) return 2;
  counter++; /* the other side */
  pthread_join(thread, NULL);
  uv_loop_close(&loop);
  printf("counter %d\n", counter);
  return 0;
}
