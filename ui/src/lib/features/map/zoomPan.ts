// Zoom with the wheel and pan by dragging: the arithmetic in map units, and
// the action that wires it to the map container. Only the one viewport group
// is moved; no shape is touched.
import type { ActionReturn } from 'svelte/action';

export const MAP_WIDTH = 800;
export const MAP_HEIGHT = 387;
export const ZOOM_FACTOR = 1.15;
export const MIN_SCALE = 1;
export const MAX_SCALE = 10;

export interface Transform {
  scale: number;
  x: number;
  y: number;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const IDENTITY: Transform = { scale: 1, x: 0, y: 0 };

// The group's transform attribute; String() gives each number's shortest form.
export function transformAttr(t: Transform): string {
  return `translate(${String(t.x)}, ${String(t.y)}) scale(${String(t.scale)})`;
}

// The reset button is offered whenever the view is not the initial one: a map
// dragged at scale 1 would otherwise stay offset with no way back.
export function isMoved(t: Transform): boolean {
  return t.scale !== 1 || t.x !== 0 || t.y !== 0;
}

export function cursorFor(t: Transform, dragging: boolean): 'grabbing' | 'grab' | 'default' {
  return dragging ? 'grabbing' : t.scale > 1 ? 'grab' : 'default';
}

// One wheel step around the pointer: the map point under it stays put.
export function wheelZoom(t: Transform, deltaY: number, pointerX: number, pointerY: number, rect: Rect): Transform {
  const factor = deltaY < 0 ? ZOOM_FACTOR : 1 / ZOOM_FACTOR;
  const scale = Math.min(MAX_SCALE, Math.max(MIN_SCALE, t.scale * factor));
  const mx = ((pointerX - rect.left) / rect.width) * MAP_WIDTH;
  const my = ((pointerY - rect.top) / rect.height) * MAP_HEIGHT;
  const ratio = scale / t.scale;
  return { scale, x: mx - (mx - t.x) * ratio, y: my - (my - t.y) * ratio };
}

export interface DragStart {
  x: number;
  y: number;
  transformX: number;
  transformY: number;
}

// Panning follows the pointer in map units, unlimited and not divided by the scale.
export function dragTo(t: Transform, start: DragStart, pointerX: number, pointerY: number, rect: Rect): Transform {
  return {
    scale: t.scale,
    x: start.transformX + ((pointerX - start.x) / rect.width) * MAP_WIDTH,
    y: start.transformY + ((pointerY - start.y) / rect.height) * MAP_HEIGHT,
  };
}

export interface ZoomPan {
  // The action for the map container.
  action: (node: HTMLElement) => ActionReturn;
  reset: () => void;
}

// One map's zoom and pan. `viewport` is the group the transform is written
// on (none until the map is drawn); `changed` hears every new view and every
// start and end of a drag, for the cursor and the reset button.
export function createZoomPan(
  viewport: () => Element | null,
  changed: (t: Transform, dragging: boolean) => void,
): ZoomPan {
  let transform: Transform = { ...IDENTITY };
  let dragStart: DragStart = { x: 0, y: 0, transformX: 0, transformY: 0 };
  let dragging = false;

  function apply(t: Transform) {
    transform = t;
    changed(transform, dragging);
    viewport()?.setAttribute('transform', transformAttr(t));
  }

  function setDragging(on: boolean) {
    dragging = on;
    changed(transform, dragging);
  }

  function action(node: HTMLElement): ActionReturn {
    // The page must not scroll under the wheel, so the listener is not passive.
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      apply(wheelZoom(transform, e.deltaY, e.clientX, e.clientY, node.getBoundingClientRect()));
    };
    const onMouseDown = (e: MouseEvent) => {
      if (e.button !== 0) return;
      e.preventDefault();
      dragStart = { x: e.clientX, y: e.clientY, transformX: transform.x, transformY: transform.y };
      setDragging(true);
    };
    // The drag goes on, and ends, wherever the pointer is in the window.
    const onMouseMove = (e: MouseEvent) => {
      if (!dragging) return;
      apply(dragTo(transform, dragStart, e.clientX, e.clientY, node.getBoundingClientRect()));
    };
    const onMouseUp = () => setDragging(false);

    node.addEventListener('wheel', onWheel, { passive: false });
    node.addEventListener('mousedown', onMouseDown);
    window.addEventListener('mousemove', onMouseMove);
    window.addEventListener('mouseup', onMouseUp);
    return {
      destroy() {
        node.removeEventListener('wheel', onWheel);
        node.removeEventListener('mousedown', onMouseDown);
        window.removeEventListener('mousemove', onMouseMove);
        window.removeEventListener('mouseup', onMouseUp);
      },
    };
  }

  return { action, reset: () => apply({ ...IDENTITY }) };
}
