/* A small window that takes file drops over XDND, as a DAW's track would, and prints what it got:
 *
 *   grusk-drop-target [--x X] [--y Y] [--width W] [--height H] [--once] [--title T]
 *
 * Prints "READY <window id>" once the window is mapped, then for every drop the raw bytes received
 * ("RAW ...", line breaks shown as \r \n) and one line per item: "DROP <uri>" and, for a file:// item, "FILE <path>
 * <size in bytes>" (or "MISSING <path>"). "END" closes each drop. With --once it exits after the first drop. Output is
 * flushed line by line so a driving script can read it live. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static gboolean once = FALSE;

static void on_received (GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint info,
                         guint time, gpointer user)
{
    (void) widget;
    (void) x;
    (void) y;
    (void) info;
    (void) user;
    // The bytes as the source sent them (escaping included), then each item.
    const guchar* raw = gtk_selection_data_get_data (data);
    const gint length = gtk_selection_data_get_length (data);
    printf ("RAW ");
    for (gint i = 0; raw != NULL && i < length; ++i)
        if (raw[i] == '\r')
            printf ("\\r");
        else if (raw[i] == '\n')
            printf ("\\n");
        else
            putchar (raw[i]);
    printf ("\n");
    gchar** uris = gtk_selection_data_get_uris (data);
    for (gchar** u = uris; u != NULL && *u != NULL; ++u)
    {
        printf ("DROP %s\n", *u);
        gchar* path = g_filename_from_uri (*u, NULL, NULL);
        if (path != NULL)
        {
            struct stat st;
            if (stat (path, &st) == 0)
                printf ("FILE %s %lld\n", path, (long long) st.st_size);
            else
                printf ("MISSING %s\n", path);
            g_free (path);
        }
    }
    printf ("END\n");
    fflush (stdout);
    g_strfreev (uris);
    gtk_drag_finish (context, TRUE, FALSE, time);
    if (once)
        gtk_main_quit();
}

static void on_map (GtkWidget* widget, gpointer user)
{
    (void) user;
    printf ("READY 0x%lx\n", (unsigned long) gdk_x11_window_get_xid (gtk_widget_get_window (widget)));
    fflush (stdout);
}

int main (int argc, char** argv)
{
    int x = 0, y = 0, width = 300, height = 200;
    const char* title = "grusk-drop-target";
    gtk_init (&argc, &argv);
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp (argv[i], "--once") == 0)
            once = TRUE;
        else if (i + 1 < argc && strcmp (argv[i], "--x") == 0)
            x = atoi (argv[++i]);
        else if (i + 1 < argc && strcmp (argv[i], "--y") == 0)
            y = atoi (argv[++i]);
        else if (i + 1 < argc && strcmp (argv[i], "--width") == 0)
            width = atoi (argv[++i]);
        else if (i + 1 < argc && strcmp (argv[i], "--height") == 0)
            height = atoi (argv[++i]);
        else if (i + 1 < argc && strcmp (argv[i], "--title") == 0)
            title = argv[++i];
        else
        {
            fprintf (stderr, "usage: %s [--x X] [--y Y] [--width W] [--height H] [--once] [--title T]\n", argv[0]);
            return 1;
        }
    }

    GtkWidget* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title (GTK_WINDOW (window), title);
    gtk_window_set_default_size (GTK_WINDOW (window), width, height);
    gtk_window_move (GTK_WINDOW (window), x, y);
    GtkWidget* label = gtk_label_new ("drop files here");
    gtk_container_add (GTK_CONTAINER (window), label);

    static const GtkTargetEntry targets[] = { { (gchar*) "text/uri-list", 0, 0 } };
    gtk_drag_dest_set (window, GTK_DEST_DEFAULT_ALL, targets, 1,
                       GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_PRIVATE);
    g_signal_connect (window, "drag-data-received", G_CALLBACK (on_received), NULL);
    g_signal_connect (window, "map-event", G_CALLBACK (on_map), NULL);
    g_signal_connect (window, "destroy", G_CALLBACK (gtk_main_quit), NULL);

    gtk_widget_show_all (window);
    gtk_main();
    return 0;
}
