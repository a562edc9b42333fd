// Entry of the control UI: defines the application element.
import './app/brimvale-app';
