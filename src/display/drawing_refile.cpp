#include "display/drawing_refile.h"

#include "bridge/pending_redraw.h"
#include "display/spatial_index.h"
#include "display/view_change.h"

namespace tracery {

void refile_drawing_and_rebuild_views() {
  // The queued entries name entities whose index links and display positions the filing and
  // the rebuild renew: working them off afterwards would place them a second time and replay
  // positions of display files that are gone.
  drop_pending_redraws();
  file_drawing_entities();
  request_regeneration();
  // The rebuild opens and draws entities; whatever it queued it has drawn already.
  drop_pending_redraws();
}

}  // namespace tracery
