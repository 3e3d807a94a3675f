import { installIdleCallback } from "./idleCallback";

installIdleCallback(window);
