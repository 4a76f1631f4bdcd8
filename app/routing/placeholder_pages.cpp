#include "app/routing/route_pages.h"

// The pages of the screens not built yet, from the route list: a screen that lands moves its route
// to `screen` there and defines its own buildPage.
namespace lockwren::app {

#define LOCKWREN_ROUTE_PAGE_screen(Route)
#define LOCKWREN_ROUTE_PAGE_placeholder(Route)                                                               \
    QWidget* buildPage(const Route&, const ScreenContext& context)                                           \
    {                                                                                                        \
        return placeholderPage(context, Route::kScreen);                                                     \
    }
#define LOCKWREN_PLACEHOLDER_PAGE(Route, page) LOCKWREN_ROUTE_PAGE_##page(Route)
LOCKWREN_APP_ROUTES(LOCKWREN_PLACEHOLDER_PAGE)
#undef LOCKWREN_PLACEHOLDER_PAGE
#undef LOCKWREN_ROUTE_PAGE_placeholder
#undef LOCKWREN_ROUTE_PAGE_screen

} // namespace lockwren::app
