// SPDX-License-Identifier: MIT
// The demo's feature panels. Each module may export main(root, ctx), feed(root, ctx) and
// at(root, ctx); the page calls the one for the view it shows. ctx = { varnel, view, log }.
import * as crcon from './crcon.js';
import * as hud from './hud.js';
import * as input from './input.js';
import * as settings from './settings.js';

export const panels = [crcon, hud, input, settings];
