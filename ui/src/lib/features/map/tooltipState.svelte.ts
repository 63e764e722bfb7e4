// When the map's tooltip shows, for which country and where: a 200 ms wait
// before it opens, 150 ms of grace after the pointer leaves (time enough to
// reach the tooltip itself), then a 150 ms fade.
import { placeTooltip, type ArrowSide, type Placement } from './tooltip';

export const SHOW_MS = 200;
export const HIDE_MS = 150;
export const FADE_MS = 150;

export class TooltipState {
  hoveredCode = $state<string | null>(null);
  tooltipLeft = $state(0);
  tooltipTop = $state(0);
  placement = $state<Placement>('bottom');
  arrowSide = $state<ArrowSide>('center');
  tooltipVisible = $state(false);
  fadingOut = $state(false);
  private tooltipHovered = false;
  private showTimer: ReturnType<typeof setTimeout> | undefined;
  private hideTimer: ReturnType<typeof setTimeout> | undefined;

  // The pointer at (px, py) entered a country's shape, in a window of w by h.
  enterCountry(code: string, px: number, py: number, w: number, h: number): void {
    // The tooltip lies above the shapes: a pointer on a shape is off the
    // tooltip, even if the tooltip was rebuilt under it and never saw it leave.
    this.tooltipHovered = false;
    clearTimeout(this.hideTimer);
    this.hideTimer = undefined;
    this.fadingOut = false;
    this.hoveredCode = code;
    const place = placeTooltip(px, py, w, h);
    this.tooltipLeft = place.left;
    this.tooltipTop = place.top;
    this.placement = place.placement;
    this.arrowSide = place.arrowSide;
    if (this.tooltipVisible) return;
    clearTimeout(this.showTimer);
    this.showTimer = setTimeout(() => {
      this.tooltipVisible = true;
    }, SHOW_MS);
  }

  leaveCountry(): void {
    clearTimeout(this.showTimer);
    this.showTimer = undefined;
    this.startHide();
  }

  enterTooltip(): void {
    this.tooltipHovered = true;
    this.tooltipVisible = true;
    this.fadingOut = false;
    clearTimeout(this.hideTimer);
    this.hideTimer = undefined;
  }

  leaveTooltip(): void {
    this.tooltipHovered = false;
    this.startHide();
  }

  // Leaving the map by a click or a key: no tooltip is left waiting for a
  // pointer that will not leave its shape.
  hideNow(): void {
    this.stop();
    this.hoveredCode = null;
    this.tooltipVisible = false;
    this.fadingOut = false;
    this.tooltipHovered = false;
  }

  // The map is going: no timer may fire after it.
  stop(): void {
    clearTimeout(this.showTimer);
    clearTimeout(this.hideTimer);
  }

  private startHide() {
    clearTimeout(this.hideTimer);
    this.hideTimer = setTimeout(() => {
      this.hideTimer = undefined;
      if (this.tooltipHovered) return;
      this.fadingOut = true;
      setTimeout(() => {
        if (!this.fadingOut) return;
        this.hoveredCode = null;
        this.tooltipVisible = false;
        this.fadingOut = false;
      }, FADE_MS);
    }, HIDE_MS);
  }
}
