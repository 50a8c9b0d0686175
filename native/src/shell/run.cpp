#include <cstdlib>

#include <gtk/gtk.h>

#include "lib/run.hpp"

namespace lib {

void run() {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "quorvelle");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 760);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { std::_Exit(0); }), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
}

}  // namespace lib
