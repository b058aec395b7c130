--
-- PostgreSQL database dump
--
-- Written for kelpie's tests in the shape of `pg_dump -s` of PostgreSQL 16 and later: the
-- schema of forms_pg14.sql, which must give the same tree.
--

-- Dumped from database version 18.1
-- Dumped by pg_dump version 18.1

SET statement_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;

CREATE SCHEMA shop;


ALTER SCHEMA shop OWNER TO postgres;

CREATE EXTENSION IF NOT EXISTS hstore WITH SCHEMA shop;

CREATE FUNCTION shop.on_ddl() RETURNS event_trigger
    LANGUAGE plpgsql
    AS $$begin end$$;


ALTER FUNCTION shop.on_ddl() OWNER TO postgres;

SET default_tablespace = '';

SET default_table_access_method = heap;

CREATE TABLE shop.item (
    id integer NOT NULL,
    name text NOT NULL,
    price numeric(10,2) DEFAULT 0 NOT NULL
);


ALTER TABLE shop.item OWNER TO postgres;

ALTER TABLE shop.item ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY (
    SEQUENCE NAME shop.item_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);


CREATE MATERIALIZED VIEW shop.totals AS
 SELECT count(*) AS n
   FROM shop.item
  WITH NO DATA;


ALTER MATERIALIZED VIEW shop.totals OWNER TO postgres;

CREATE TABLE shop.orders (
    id integer NOT NULL,
    item integer,
    note text
);


ALTER TABLE shop.orders OWNER TO postgres;

CREATE SEQUENCE shop.orders_id_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


ALTER SEQUENCE shop.orders_id_seq OWNER TO postgres;

ALTER SEQUENCE shop.orders_id_seq OWNED BY shop.orders.id;


CREATE VIEW shop.cheap AS
 SELECT item.id,
    item.name
   FROM shop.item
  WHERE (item.price < (10)::numeric);


ALTER VIEW shop.cheap OWNER TO postgres;

ALTER TABLE ONLY shop.orders ALTER COLUMN id SET DEFAULT nextval('shop.orders_id_seq'::regclass);


ALTER TABLE ONLY shop.item
    ADD CONSTRAINT item_pkey PRIMARY KEY (id);


ALTER TABLE ONLY shop.orders
    ADD CONSTRAINT orders_pkey PRIMARY KEY (id);


ALTER TABLE ONLY shop.orders
    ADD CONSTRAINT orders_item_fkey FOREIGN KEY (item) REFERENCES shop.item(id);

--
-- PostgreSQL database dump complete
--

