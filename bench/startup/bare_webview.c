/* The baseline of the start-up benchmark: a bare WebKitGTK window on the
 * same libraries as the client, with a persistent data directory (local
 * storage on), a custom scheme serving a one-line first page, and then the
 * page given on the command line, as the client shows its splash page and
 * then the gateway's.
 *
 * Usage: bench_bare_webview DATA_DIR URL
 * Prints "window" once the window shows and its first page is asked for,
 * then "loaded URI" for every finished load; ends on SIGTERM or SIGINT. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kFirstPage[] = "<!doctype html><title>bare</title><p>starting</p>";
static const char* next_url;

static void serve_first_page(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  GInputStream* stream = g_memory_input_stream_new_from_data(kFirstPage, sizeof kFirstPage - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof kFirstPage - 1, "text/html");
  g_object_unref(stream);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer unused) {
  (void)unused;
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  printf("loaded %s\n", uri ? uri : "");
  fflush(stdout);
  if (next_url) {
    const char* url = next_url;
    next_url = NULL;
    webkit_web_view_load_uri(view, url);
  }
}

static gboolean on_signal(gpointer unused) {
  (void)unused;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DATA_DIR URL\n", argv[0]);
    return 2;
  }
  next_url = argv[2];
  gtk_init(&argc, &argv);

  char* data_dir = g_build_filename(argv[1], "data", NULL);
  char* cache_dir = g_build_filename(argv[1], "cache", NULL);
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, NULL);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  g_free(data_dir);
  g_free(cache_dir);
  webkit_web_context_register_uri_scheme(context, "bare", serve_first_page, NULL, NULL);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://start/");
  printf("window\n");
  fflush(stdout);

  g_unix_signal_add(SIGTERM, on_signal, NULL);
  g_unix_signal_add(SIGINT, on_signal, NULL);
  gtk_main();
  return 0;
}
