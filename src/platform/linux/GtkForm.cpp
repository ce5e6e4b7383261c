// GTK 3 dialog windows. See GtkForm.h.
#include "GtkForm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "EventLoop.h"

namespace rupomo::platform::linuxdesktop {
namespace {

int formCount = 0;

// A CSS string: quotes and backslashes escaped, and control characters
// (a line break would end the string and the rule) as hexadecimal escapes.
std::string CssString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%x ", byte);
      quoted += escape;
      continue;
    }
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string CssFontFamilyFor(const std::string& face) {
  // IPA's fonts are the free Gothic faces with the same fixed-pitch and
  // proportional pair as MS Gothic.
  bool gothic = face.find("ゴシック") != std::string::npos || face.find("Gothic") != std::string::npos;
  bool proportional = face.find("Ｐ") != std::string::npos || face.find("PGothic") != std::string::npos;
  if (gothic && proportional) return "\"IPAPGothic\", \"IPA Pゴシック\", sans-serif";
  if (gothic) return "\"IPAGothic\", \"IPAゴシック\", monospace";
  if (face.empty()) return "sans-serif";
  return CssString(face) + ", sans-serif";
}

GtkFormWindow::GtkFormWindow(WindowHost& host, const WindowSpec& spec, WindowEvents& events)
    : host_(host), events_(events), layout_(std::make_shared<GtkLayout>()) {
  GdkScreen* screen = gdk_screen_get_default();
  double dpi = gdk_screen_get_resolution(screen);
  layout_->Scale = dpi > 0 ? dpi / 96.0 : 1.0;

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), spec.Caption.c_str());
  // Only dialogs are GTK windows.
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);

  // The form's font for the window and everything in it, and controls that
  // fit the sizes they were designed with.
  std::string cssClass = "rupomo-form-" + std::to_string(++formCount);
  std::string scope = "." + cssClass;
  int fontPixels = std::max(1, layout_->Scaled(std::abs(spec.Font.Height != 0 ? spec.Font.Height : 15)));
  std::string css = scope + ", " + scope + " * { font-family: " + CssFontFamilyFor(spec.Font.Face) +
                    "; font-size: " + std::to_string(fontPixels) + "px; }\n" + scope +
                    " entry { min-height: 0; padding: 0 3px; }\n" + scope +
                    " button { min-height: 0; min-width: 0; padding: 0 4px; }\n" + scope +
                    " button.rupomo-arrow { padding: 0; border-radius: 0; }\n" + scope +
                    " scrollbar { border: 0; }\n" + scope +
                    " scrollbar slider { min-width: " + std::to_string(layout_->Scaled(17)) +
                    "px; border-radius: 0; margin: 1px; }\n";
  css_ = gtk_css_provider_new();
  GError* cssError = nullptr;
  if (!gtk_css_provider_load_from_data(css_, css.c_str(), -1, &cssError)) {
    // The dialog still works, in the theme's own font and sizes.
    std::fprintf(stderr, "rupomosaver: the dialog's style was not taken: %s\n",
                 cssError != nullptr ? cssError->message : "unknown error");
  }
  if (cssError != nullptr) g_error_free(cssError);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css_),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(gtk_widget_get_style_context(window_), cssClass.c_str());

  layout_->Root = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window_), layout_->Root);

  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(OnFocusIn), this);

  SetBounds(spec.Bounds);
  gtk_widget_realize(window_);
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  // A dialog frame: title and close box, no minimise, maximise or resize.
  gdk_window_set_functions(gdkWindow, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
  gdk_window_set_decorations(gdkWindow,
                             static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
  host_.AddWindow(*this);
}

GtkFormWindow::~GtkFormWindow() {
  host_.RemoveWindow(*this);
  g_signal_handlers_disconnect_by_data(window_, this);
  layout_->Root = nullptr;
  layout_->Containers.clear();
  layout_->TabOrder.clear();
  gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css_));
  g_object_unref(css_);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void GtkFormWindow::SetBounds(const ScreenRect& bounds) {
  // Bounds are the client area: the window is moved there and sized by its
  // content, which is exactly that large.
  gtk_window_move(GTK_WINDOW(window_), layout_->Scaled(bounds.Left), layout_->Scaled(bounds.Top));
  gtk_widget_set_size_request(layout_->Root, layout_->Scaled(bounds.Right - bounds.Left),
                              layout_->Scaled(bounds.Bottom - bounds.Top));
}

void GtkFormWindow::Show() {
  gtk_widget_show_all(window_);
  host_.WindowShown();
}

void GtkFormWindow::Hide() { gtk_widget_hide(window_); }

std::unique_ptr<ControlPeer> GtkFormWindow::CreateControl(const ControlSpec& spec, ControlEvents& events) {
  auto control = std::make_unique<GtkControl>(host_, layout_, spec, events);
  GtkWidget* parent = layout_->Root;
  if (auto it = layout_->Containers.find(spec.Parent); it != layout_->Containers.end()) parent = it->second;
  gtk_fixed_put(GTK_FIXED(parent), control->Outer(), layout_->Scaled(spec.Left), layout_->Scaled(spec.Top));
  if (spec.Kind == ControlKind::GroupBox)
    layout_->Containers[static_cast<const ControlPeer*>(control.get())] = control->Inner();
  // Group boxes are tab stops too: Tab enters them and visits their children.
  layout_->AddTabStop(parent, spec.TabOrder, control->Outer());
  if (gtk_widget_get_visible(window_)) gtk_widget_show_all(control->Outer());
  return control;
}

void GtkFormWindow::RequestClose() { events_.WindowCloseRequest(); }

gboolean GtkFormWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* form = static_cast<GtkFormWindow*>(self);
  form->host_.Loop().Guard([form] { form->events_.WindowCloseRequest(); });
  return TRUE;  // the owner hides and destroys the window
}

gboolean GtkFormWindow::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
  return event->keyval == GDK_KEY_Escape ? TRUE : FALSE;  // Escape is no Cancel
}

gboolean GtkFormWindow::OnFocusIn(GtkWidget*, GdkEvent*, gpointer self) {
  auto* form = static_cast<GtkFormWindow*>(self);
  form->host_.Loop().Guard([form] { form->events_.WindowActivate(); });
  return FALSE;
}

}  // namespace rupomo::platform::linuxdesktop
